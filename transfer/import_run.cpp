#include "import_run.h"

#include "byte_text.h"
#include "card_entry.h"
#include "card_format.h"
#include "csv_reader.h"
#include "data_folder.h"
#include "data_paths.h"
#include "failure_of.h"
#include "file_names.h"
#include "input_file.h"
#include "other_programs_csv.h"
#include "report.h"
#include "terminal.h"
#include "tovrin_csv.h"
#include "vcard_reader.h"

#include <algorithm>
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
            return QStringLiteral("its %1 holds a NUL character")
                .arg(TovrinCsv::fieldName(EntryField(k)));
        if (k != int(EntryField::Notes) && (text.contains(u'\r') || text.contains(u'\n')))
            return QStringLiteral("its %1 holds a line break")
                .arg(TovrinCsv::fieldName(EntryField(k)));
    }
    return QString();
}

// Linux takes no file name longer than NAME_MAX bytes; such a name is a reason to skip the card,
// not a failure of the whole import.
bool fitsAFileName(const EntryName &name) { return bytesFromText(name).size() + 4 <= NAME_MAX; }

} // namespace

// How many entries a batch holds before it is put in place: enough that the one sync of the
// file system per batch costs little per entry, few enough that the folder's lock is held for
// a moment only and a kill loses little work.
constexpr qsizetype BatchSize = 4096;

ImportRun::ImportRun(FileSystem &files, const ImportOptions &options)
    : m_files(files)
    , m_options(options)
    , m_list(files)
    , m_progress(stderr, isTerminal(stderr))
{
}

ImportRun::~ImportRun() = default;

int ImportRun::run()
{
    if (const std::optional<QString> problem = DataFolder::problem(m_files)) {
        Report::line(stderr, QStringLiteral("tovrin-cards: ") + *problem);
        return 1;
    }
    if (DataPaths::masterListExists(m_files)) {
        if (const std::optional<QString> failure
            = failureOf([this] { m_list.load(DataPaths::MasterList); })) {
            Report::line(stderr, QStringLiteral("tovrin-cards: ") + *failure);
            return 1;
        }
    }
    // What killed writers left goes first, also when this run finds nothing to write.
    if (!m_options.dryRun)
        EntryBatch::removeLeftTemporaries(m_files);
    for (const QByteArray &path : m_options.files) {
        if (m_stopped)
            break;
        importFile(path);
    }
    commitBatch();
    m_batch.reset();
    m_progress.finish();
    for (const QString &line : DataFolder::locksLeft(m_files))
        Report::line(stderr, QStringLiteral("tovrin-cards: ") + line);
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

// One file being read: its name as shown, what it holds and the reader of that.
struct ImportRun::FileReading
{
    QString file;
    CardFormat format = CardFormat::Undecided;
    int cards = 0;
    std::unique_ptr<VCardReader> vcards;
    std::unique_ptr<CsvReader> rows;
    // Another program's CSV, told by its header: what its columns are, how its text is encoded,
    // and whether the header was refused.
    std::optional<OtherProgramsCsv> columns;
    bool windows1252 = false;
    bool refused = false;
    qint64 fed = 0; // bytes handed to the reader
};

void ImportRun::importFile(const QByteArray &path)
{
    FileReading reading;
    reading.file = Report::shown(QString::fromLocal8Bit(path));
    InputFile input(m_files, path);
    QByteArray start;
    bool atEnd = false;
    while (reading.format == CardFormat::Undecided && input.error().isEmpty()) {
        const QByteArrayView piece = input.read();
        atEnd = piece.isEmpty();
        start += piece;
        reading.format = formatOf(start, atEnd);
    }
    if (!input.error().isEmpty()) {
        Report::line(
            stdout, QStringLiteral("%1: cannot be read: %2").arg(reading.file, input.error()));
        m_failed = true;
        return;
    }
    startReader(reading);
    m_consumed = 0;
    m_total = input.size();
    feed(reading, start);
    start.clear();
    while (!atEnd && !m_stopped && !reading.refused) {
        // A header row is a line of headings, never megabytes: a file whose first row runs on
        // so long is no CSV, and is not held in memory to find out.
        constexpr qsizetype LongestHeader = 1 << 20;
        if (reading.format == CardFormat::OtherProgramsCsv && !reading.columns
            && reading.fed > LongestHeader) {
            reading.refused = true;
            break;
        }
        const QByteArrayView piece = input.read();
        atEnd = piece.isEmpty();
        feed(reading, piece);
    }
    if (m_stopped)
        return;
    if (reading.vcards)
        reading.vcards->finish();
    else if (!reading.refused)
        reading.rows->finish();
    reportFileEnd(reading, input.error());
}

void ImportRun::startReader(FileReading &reading)
{
    if (reading.format == CardFormat::VCard) {
        reading.vcards = std::make_unique<VCardReader>([this, &reading](VCard &card) {
            ++reading.cards;
            takeCard(reading.file, card);
        });
    } else if (reading.format == CardFormat::TovrinCsv) {
        reading.rows = std::make_unique<CsvReader>([this, &reading](CsvRecord &record) {
            if (record.number == 1)
                return; // the header
            ++reading.cards;
            takeTovrinCsvRecord(reading.file, record);
        });
    } else {
        reading.rows = std::make_unique<CsvReader>([this, &reading](CsvRecord &record) {
            if (reading.refused)
                return;
            if (record.number == 1) {
                reading.columns = OtherProgramsCsv::ofHeader(record.fields, reading.windows1252);
                reading.refused = !reading.columns->hasNameColumn();
                return;
            }
            ++reading.cards;
            takeOtherProgramsCsvRecord(reading.file, *reading.columns, record,
                OtherProgramsCsv::rowText(record.fields, reading.windows1252));
        });
    }
}

void ImportRun::feed(FileReading &reading, QByteArrayView piece)
{
    // In slices, so that the share of the file behind each card is known closely enough to
    // estimate how many there are.
    constexpr qsizetype Slice = 1024;
    for (qsizetype at = 0; at < piece.size() && !m_stopped; at += Slice) {
        const QByteArrayView slice = piece.sliced(at, std::min(Slice, piece.size() - at));
        // A card that ends in this slice ends, on the whole, halfway through it.
        m_consumed = reading.fed + slice.size() / 2;
        reading.fed += slice.size();
        if (reading.vcards)
            reading.vcards->feed(slice);
        else
            reading.rows->feed(slice);
    }
}

void ImportRun::reportFileEnd(const FileReading &reading, const QString &readError)
{
    const QString &file = reading.file;
    if (reading.format == CardFormat::OtherProgramsCsv
        && (!reading.columns || !reading.columns->understandsAny())) {
        Report::line(stdout,
            QStringLiteral("%1: is neither a vCard file nor a CSV file as export writes it")
                .arg(file));
    } else if (reading.refused) {
        Report::line(stdout,
            QStringLiteral("%1: is a CSV file with no column for a name; the headings understood "
                           "for one are %2")
                .arg(file, OtherProgramsCsv::nameHeadings().join(QStringLiteral(", "))));
    } else if (!readError.isEmpty()) {
        Report::line(
            stdout, QStringLiteral("%1: cannot be read to its end: %2").arg(file, readError));
    } else if (reading.cards == 0) {
        Report::line(stdout, QStringLiteral("%1: holds no card").arg(file));
    } else {
        return;
    }
    m_failed = true;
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

void ImportRun::takeTovrinCsvRecord(const QString &file, const CsvRecord &record)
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
    const std::optional<Entry> entry = TovrinCsv::entryOfRecord(record);
    if (!entry)
        return skip(where, name,
            QStringLiteral("has %1 fields, not %2").arg(record.fields.size()).arg(EntryFieldCount));
    take(where, *entry);
}

void ImportRun::takeOtherProgramsCsvRecord(const QString &file, const OtherProgramsCsv &columns,
    const CsvRecord &record, const QStringList &values)
{
    progress();
    const QString where
        = QStringLiteral("%1, row %2 at line %3")
              .arg(file, QString::number(record.number - 1), QString::number(record.line));
    const CardEntry mapped = columns.entryOf(values);
    if (!record.fault.isEmpty())
        return skip(where, mapped.entry.name(), record.fault);
    if (mapped.empty)
        return skip(where, QString(), QStringLiteral("has no name, organization, e-mail or phone"));
    take(where, mapped.entry);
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
    // One contact is one file: the same-file rule decides, as the list's own equality does.
    const quint64 fingerprint = FileNames::fileNameFingerprint(name);
    if (m_taken.contains(fingerprint))
        return skip(where, name, QStringLiteral("the same name as an earlier card of this import"));
    const bool listed = m_list.indexOf(name) >= 0;
    if (listed && !m_options.replace)
        return skip(
            where, name, QStringLiteral("an entry of this name exists (--replace overwrites it)"));
    m_taken.insert(fingerprint);
    if (m_options.dryRun) {
        m_list.add(name);
        ++m_importedCount;
        return;
    }
    if (!m_batch)
        m_batch = std::make_unique<EntryBatch>(m_files);
    // Without --replace, a file another writer saved since the list was read is left as it is.
    const EntryBatch::Write how
        = m_options.replace ? EntryBatch::Write::Replace : EntryBatch::Write::OnlyIfAbsent;
    if (const std::optional<QString> failure = failureOf([&] { m_batch->add(entry, how); })) {
        m_progress.finish();
        Report::line(stdout,
            QStringLiteral("%1 (%2): cannot be written: %3")
                .arg(where, Report::shown(name), *failure));
        // The entries before it are put in place and listed; nothing after it is tried.
        commitBatch();
        m_failed = true;
        m_stopped = true;
        return;
    }
    m_waiting.append({ where, name, listed });
    if (m_batch->size() >= BatchSize)
        sendBatch();
}

void ImportRun::sendBatch()
{
    finishSent();
    if (m_stopped)
        return;
    // The sync of the file system waits for the disk: meanwhile the next batch is read and
    // written on this thread. The batch sent is this thread's again once finishSent() has it.
    Sent sent { std::move(m_batch), std::exchange(m_waiting, {}), {} };
    EntryBatch *batch = sent.batch.get();
    sent.failure = std::async(
        std::launch::async, [batch] { return failureOf([batch] { batch->commit(); }); });
    m_sent = std::move(sent);
    m_batch = std::make_unique<EntryBatch>(m_files);
}

void ImportRun::finishSent()
{
    if (!m_sent)
        return;
    Sent sent = std::move(*m_sent);
    m_sent.reset();
    listCommitted(*sent.batch, sent.waiting, sent.failure.get());
}

void ImportRun::commitBatch()
{
    finishSent();
    if (!m_batch || m_waiting.isEmpty() || m_stopped)
        return;
    const std::optional<QString> failure = failureOf([this] { m_batch->commit(); });
    listCommitted(*m_batch, std::exchange(m_waiting, {}), failure);
}

void ImportRun::listCommitted(
    EntryBatch &batch, const QList<Waiting> &waiting, const std::optional<QString> &failure)
{
    const QList<EntryBatch::Placed> &placed = batch.placed();
    bool reported = false;
    qsizetype listedNow = 0;
    for (qsizetype k = 0; k < waiting.size(); ++k) {
        const Waiting &entry = waiting[k];
        if (k < placed.size() && placed[k].placed) {
            m_list.add(entry.name);
            ++listedNow;
        } else if (failure) {
            // The first entry the failure names gets the line; nothing after it was tried.
            if (!reported && failure->contains(entryPath(entry.name))) {
                m_progress.finish();
                Report::line(stdout,
                    QStringLiteral("%1 (%2): cannot be written: %3")
                        .arg(entry.where, Report::shown(entry.name), *failure));
                reported = true;
            }
        } else {
            skip(entry.where, entry.name,
                QStringLiteral("an entry of this name was saved by another writer meanwhile"));
        }
    }
    if (failure) {
        if (!reported) {
            m_progress.finish();
            Report::line(stdout, QStringLiteral("tovrin-cards: ") + *failure);
        }
        m_failed = true;
        m_stopped = true;
    }
    if (listedNow == 0)
        return;
    if (const std::optional<QString> failure
        = failureOf([this] { m_list.save(DataPaths::MasterList); })) {
        takeBackUnlisted(batch, waiting, *failure);
        return;
    }
    m_importedCount += int(listedNow);
}

void ImportRun::takeBackUnlisted(
    EntryBatch &batch, const QList<Waiting> &waiting, const QString &failure)
{
    const QList<EntryBatch::Placed> &placed = batch.placed();
    // No entry file may stay that no list names: the new ones go again. The list may be in
    // place all the same, only not synced: what the file on disk names stays. A replaced
    // one keeps its new text, its old one gone; the message names it.
    MasterList onDisk(m_files);
    const bool read = !failureOf([&onDisk] { onDisk.load(DataPaths::MasterList); });
    const qsizetype removed = batch.removeCreated(
        [&](const EntryName &name) { return read && onDisk.indexOf(name) >= 0; });
    QStringList replaced;
    for (qsizetype k = 0; k < waiting.size() && k < placed.size(); ++k) {
        if (placed[k].placed && placed[k].existed && waiting[k].listed)
            replaced.append(Report::shown(waiting[k].name));
    }
    qsizetype created = 0;
    for (const EntryBatch::Placed &entry : placed)
        created += entry.placed && !entry.existed ? 1 : 0;
    const qsizetype kept = created - removed;
    QString line = removed > 0
        ? QStringLiteral("tovrin-cards: %1; the entry files this import made since the master "
                         "list was last written are taken away again")
              .arg(failure)
        : QStringLiteral("tovrin-cards: %1; the master list names this import's entries, but "
                         "may not be on the disk")
              .arg(failure);
    if (!replaced.isEmpty())
        line += QStringLiteral("; these listed entries were overwritten and keep the "
                               "imported text: ")
            + replaced.join(QStringLiteral(", "));
    m_progress.finish();
    Report::line(stderr, line);
    m_importedCount += int(replaced.size() + kept);
    m_failed = true;
    m_stopped = true;
}

void ImportRun::skip(const QString &where, const QString &name, const QString &reason)
{
    m_progress.finish();
    const QString shownName = name.isEmpty() ? QStringLiteral("no name") : Report::shown(name);
    Report::line(stdout, QStringLiteral("%1 (%2): %3").arg(where, shownName, reason));
    ++m_skippedCount;
}

void ImportRun::progress() { m_progress.card(m_consumed, m_total); }
