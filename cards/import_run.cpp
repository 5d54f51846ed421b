#include "import_run.h"

#include "byte_text.h"
#include "card_entry.h"
#include "card_format.h"
#include "csv_entry.h"
#include "csv_reader.h"
#include "data_folder.h"
#include "failure_of.h"
#include "file_names.h"
#include "input_file.h"
#include "report.h"
#include "vcard_reader.h"

#include <climits>
#include <memory>

namespace {

// What in an entry's text its file could not hold as it is: a line break in a single-line field
// would shift every field after it, and a NUL ends the text of an entry file.
QString entryProblem(const Entry &entry)
{
    for (int k = 0; k < EntryFieldCount; ++k) {
        const QString &text = entry.fields[std::size_t(k)];
        if (text.contains(QChar(0)))
            return QStringLiteral("its %1 holds a NUL character").arg(csvFieldName(EntryField(k)));
        if (k != int(EntryField::Notes) && (text.contains(u'\r') || text.contains(u'\n')))
            return QStringLiteral("its %1 holds a line break").arg(csvFieldName(EntryField(k)));
    }
    return QString();
}

// Linux takes no file name longer than NAME_MAX bytes; such a name is a reason to skip the card,
// not a failure of the whole import.
bool fitsAFileName(const EntryName &name) { return bytesFromText(name).size() + 4 <= NAME_MAX; }

} // namespace

ImportRun::ImportRun(FileSystem &files, const ImportOptions &options)
    : m_files(files)
    , m_options(options)
    , m_list(files)
{
}

int ImportRun::run()
{
    if (const std::optional<QString> problem = DataFolder::problem(m_files)) {
        Report::line(stderr, QStringLiteral("tovrin-cards: ") + *problem);
        return 1;
    }
    if (DataFolder::hasMasterList(m_files)) {
        if (const std::optional<QString> failure
            = failureOf([this] { m_list.load(DataFolder::masterListPath()); })) {
            Report::line(stderr, QStringLiteral("tovrin-cards: ") + *failure);
            return 1;
        }
    }
    for (const QByteArray &path : m_options.files) {
        if (m_stopped)
            break;
        importFile(path);
    }
    if (m_wroteAny) {
        if (const std::optional<QString> failure
            = failureOf([this] { m_list.save(DataFolder::masterListPath()); })) {
            Report::line(stderr, QStringLiteral("tovrin-cards: ") + *failure);
            m_failed = true;
        }
    }
    if (!m_notKept.isEmpty()) {
        QStringList counts;
        for (auto at = m_notKept.cbegin(); at != m_notKept.cend(); ++at)
            counts.append(
                QStringLiteral("%1 %2").arg(at.value()).arg(QString::fromLatin1(at.key())));
        Report::line(stdout, QStringLiteral("Not kept: ") + counts.join(QStringLiteral(", ")));
    }
    QString summary
        = QStringLiteral("%1 imported, %2 skipped").arg(m_importedCount).arg(m_skippedCount);
    if (m_options.dryRun)
        summary += QStringLiteral(" (dry run: nothing was written)");
    Report::line(stdout, summary);
    return m_failed ? 1 : 0;
}

void ImportRun::importFile(const QByteArray &path)
{
    const QString file = Report::shown(QString::fromLocal8Bit(path));
    InputFile input(m_files, path);
    QByteArray start;
    CardFormat format = CardFormat::Undecided;
    bool atEnd = false;
    while (format == CardFormat::Undecided && input.error().isEmpty()) {
        const QByteArrayView piece = input.read();
        atEnd = piece.isEmpty();
        start += piece;
        format = formatOf(start, atEnd);
    }
    if (!input.error().isEmpty()) {
        Report::line(stdout, QStringLiteral("%1: cannot be read: %2").arg(file, input.error()));
        m_failed = true;
        return;
    }
    if (format == CardFormat::Neither) {
        Report::line(stdout,
            QStringLiteral("%1: is neither a vCard file nor a CSV file as export writes it")
                .arg(file));
        m_failed = true;
        return;
    }

    int cards = 0;
    std::unique_ptr<VCardReader> vcards;
    std::unique_ptr<CsvReader> rows;
    if (format == CardFormat::VCard) {
        vcards = std::make_unique<VCardReader>([&](VCard &card) {
            ++cards;
            takeCard(file, card);
        });
    } else {
        rows = std::make_unique<CsvReader>([&](CsvRecord &record) {
            if (record.number == 1)
                return; // the header
            ++cards;
            takeRecord(file, record);
        });
    }
    const auto feed = [&](QByteArrayView piece) {
        if (vcards)
            vcards->feed(piece);
        else
            rows->feed(piece);
    };
    feed(start);
    start.clear();
    while (!atEnd && !m_stopped) {
        const QByteArrayView piece = input.read();
        atEnd = piece.isEmpty();
        feed(piece);
    }
    if (m_stopped)
        return;
    if (vcards)
        vcards->finish();
    else
        rows->finish();
    if (!input.error().isEmpty()) {
        Report::line(
            stdout, QStringLiteral("%1: cannot be read to its end: %2").arg(file, input.error()));
        m_failed = true;
    } else if (cards == 0) {
        Report::line(stdout, QStringLiteral("%1: holds no card").arg(file));
        m_failed = true;
    }
}

void ImportRun::takeCard(const QString &file, const VCard &card)
{
    progress();
    const CardEntry mapped = entryFromCard(card);
    const QString where = QStringLiteral("%1, card %2 at line %3")
                              .arg(file, QString::number(card.number), QString::number(card.line));
    if (!card.fault.isEmpty())
        return skip(where, mapped.entry.name(), card.fault);
    if (mapped.empty)
        return skip(where, QString(), QStringLiteral("has no name, organization, e-mail or phone"));
    for (const QByteArray &name : mapped.notKept)
        ++m_notKept[name];
    take(where, mapped.entry);
}

void ImportRun::takeRecord(const QString &file, const CsvRecord &record)
{
    progress();
    const QString where
        = QStringLiteral("%1, row %2 at line %3")
              .arg(file, QString::number(record.number - 1), QString::number(record.line));
    const QString name = record.fields.size() >= 2
        ? textFromBytes(record.fields[1]) + u'-' + textFromBytes(record.fields[0])
        : QString();
    if (!record.fault.isEmpty())
        return skip(where, name, record.fault);
    const std::optional<Entry> entry = entryOfCsvRecord(record);
    if (!entry)
        return skip(where, name,
            QStringLiteral("has %1 fields, not %2").arg(record.fields.size()).arg(EntryFieldCount));
    take(where, *entry);
}

void ImportRun::take(const QString &where, const Entry &entry)
{
    if (m_stopped)
        return;
    const EntryName name = entry.name();
    if (const QString problem = entryProblem(entry); !problem.isEmpty())
        return skip(where, name, problem);
    if (!FileNames::isAllowedName(name))
        return skip(where, name,
            QStringLiteral("its name holds a character that no file name may hold "
                           "(\\ / : * ? \" < > | or a control character)"));
    if (!fitsAFileName(name))
        return skip(where, name, QStringLiteral("its name is too long for a file name"));
    // The list's own equality decides; the spelling it keeps tells whether this run put it there.
    const qsizetype listed = m_list.indexOf(name);
    if (listed >= 0 && m_imported.contains(m_list.name(listed)))
        return skip(where, name, QStringLiteral("the same name as an earlier card of this import"));
    if (listed >= 0 && !m_options.replace)
        return skip(
            where, name, QStringLiteral("an entry of this name exists (--replace overwrites it)"));
    if (!m_options.dryRun) {
        if (const std::optional<QString> failure = failureOf([&] { writeEntry(m_files, entry); })) {
            Report::line(stdout,
                QStringLiteral("%1 (%2): cannot be written: %3")
                    .arg(where, Report::shown(name), *failure));
            m_failed = true;
            m_stopped = true;
            return;
        }
        m_wroteAny = true;
    }
    m_list.add(name);
    m_imported.insert(listed >= 0 ? m_list.name(listed) : name);
    ++m_importedCount;
}

void ImportRun::skip(const QString &where, const QString &name, const QString &reason)
{
    const QString shownName = name.isEmpty() ? QStringLiteral("no name") : Report::shown(name);
    Report::line(stdout, QStringLiteral("%1 (%2): %3").arg(where, shownName, reason));
    ++m_skippedCount;
}

void ImportRun::progress()
{
    constexpr int Every = 5000;
    if (++m_cardsRead % Every == 0)
        Report::line(stderr, QStringLiteral("tovrin-cards: %1 cards read").arg(m_cardsRead));
}
