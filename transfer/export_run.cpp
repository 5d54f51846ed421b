/*
 * Exports the entries named by the master list as one vCard text, one CSV text or a folder with a
 * vCard file per entry. run() checks the data folder, the list and the target folder, and then
 * passes the names one by one to exportEntry(). For the two single-file formats the rows or cards
 * gather in one buffer in memory, which write() sends out once after the loop; for a folder each
 * card goes straight to writeTo(). An entry that fails is reported and passed over, while the
 * others are still exported.
 */
#include "export_run.h"

#include "card_entry.h"
#include "card_uid.h"
#include "charset.h"
#include "data_folder.h"
#include "data_paths.h"
#include "entry_file.h"
#include "export_file.h"
#include "export_folder.h"
#include "failure_of.h"
#include "master_list.h"
#include "report.h"
#include "tovrin_csv.h"
#include "vcard_reader.h"
#include "vcard_writer.h"

#include <QFile>
#include <cstdio>

namespace {

// Why the entry would not come back the same from its card, or empty when it would: found by
// reading the card back, so the answer is the importer's own.
QString whyNotBack(const Entry &entry, const QByteArray &card)
{
    if (entry[EntryField::FirstName].isEmpty() && entry[EntryField::LastName].isEmpty())
        return QStringLiteral("its first and last names are empty");
    const QList<VCard> cards = readVCards(card);
    // Text that reads back as no card or as several counts as lost too, and front() below needs
    // one to be there.
    if (cards.size() != 1)
        return QStringLiteral("its card cannot be read back");
    const Entry back = entryFromCard(cards.front()).entry;
    // Stops at the first field that differs, so an entry with two changed fields is reported with
    // one of them.
    for (int k = 0; k < EntryFieldCount; ++k) {
        if (back.fields[std::size_t(k)] != entry.fields[std::size_t(k)])
            return QStringLiteral(
                "its %1 would change (surrounding spaces, line breaks at its ends "
                "or text that is not UTF-8)")
                .arg(TovrinCsv::fieldName(EntryField(k)));
    }
    return QString();
}

} // namespace

ExportRun::ExportRun(FileSystem &files, ExportFormat format, const QByteArray &path)
    : m_files(files)
    , m_format(format)
    , m_path(path)
{
}

int ExportRun::run()
{
    if (const std::optional<QString> problem = DataFolder::problem(m_files)) {
        Report::line(stderr, QStringLiteral("tovrin-cards: ") + *problem);
        return 1;
    }
    MasterList list(m_files);
    if (const std::optional<QString> failure
        = failureOf([&list] { list.load(DataPaths::MasterList); })) {
        Report::line(stderr, QStringLiteral("tovrin-cards: ") + *failure);
        return 1;
    }
    // Checked before the loop, so that a wrong path gives one message and not one for each entry.
    if (m_format == ExportFormat::VCardFolder && !isExportFolder(m_files, m_path)) {
        Report::line(stderr,
            QStringLiteral("tovrin-cards: %1: is not a folder (--vcard-dir writes into a folder "
                           "that exists)")
                .arg(Report::shown(QFile::decodeName(m_path))));
        return 1;
    }
    bool failed = false;
    int exported = 0, notBack = 0;
    // With an empty list the CSV is still a header row, while the vCard output is empty.
    QByteArray out = m_format == ExportFormat::Csv ? TovrinCsv::header() : QByteArray();
    // With ten entries of which one cannot be read, nine are exported, the summary says "9
    // exported" and the exit code is 1.
    for (const EntryName &name : list.names()) {
        if (exportEntry(name, out, notBack))
            ++exported;
        else
            failed = true;
    }
    if (m_format != ExportFormat::VCardFolder && !write(out))
        return 1;
    QString summary = QStringLiteral("%1 exported").arg(exported);
    // These cards do not make the run fail: ten entries written, two of them not coming back the
    // same, still return 0.
    if (notBack > 0)
        summary += QStringLiteral(
            ", %1 of them will not come back the same from vCard (CSV keeps them)")
                       .arg(notBack);
    Report::line(stderr, summary);
    return failed ? 1 : 0;
}

bool ExportRun::exportEntry(const EntryName &name, QByteArray &out, int &notBack)
{
    Entry entry;
    if (const std::optional<QString> failure
        = failureOf([&] { entry = readEntry(m_files, name); })) {
        Report::line(
            stderr, QStringLiteral("%1: not exported: %2").arg(Report::shown(name), *failure));
        return false;
    }
    if (m_format == ExportFormat::Csv) {
        const QByteArray row = TovrinCsv::rowOfEntry(entry);
        // Written as the entry holds them, so that the CSV brings the entry back byte for byte.
        if (!isValidUtf8(row))
            Report::line(stderr,
                QStringLiteral("%1: holds bytes that are not UTF-8; the CSV has them as they are")
                    .arg(Report::shown(name)));
        out += row;
        return true;
    }
    const QByteArray card = vCardOfEntry(entry, name);
    // This is a warning, not a refusal: the card is written below all the same.
    if (const QString why = whyNotBack(entry, card); !why.isEmpty()) {
        Report::line(stderr,
            QStringLiteral("%1: will not come back the same from this vCard: %2")
                .arg(Report::shown(name), why));
        ++notBack;
    }
    if (m_format == ExportFormat::VCard) {
        out += card;
        return true;
    }
    // A folder of cards leaves `out` untouched, and a failed write here counts against this entry
    // alone.
    return writeTo(m_path + '/' + cardUid(name).toLatin1() + ".vcf", card);
}

bool ExportRun::write(const QByteArray &bytes)
{
    const QString shownPath = Report::shown(QString::fromLocal8Bit(m_path));
    if (m_path == "-") {
        // Standard output is buffered, so a full disk may show up at the flush and not at the
        // write; both have to succeed.
        if (std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout)
                != std::size_t(bytes.size())
            || std::fflush(stdout) != 0) {
            Report::line(stderr, QStringLiteral("tovrin-cards: cannot write to standard output"));
            return false;
        }
        return true;
    }
    return writeTo(m_path, bytes);
}

bool ExportRun::writeTo(const QByteArray &path, const QByteArray &bytes)
{
    // An empty reason means that the file was written.
    if (const QString why = writeExportFile(m_files, path, bytes); !why.isEmpty()) {
        Report::line(stderr,
            QStringLiteral("tovrin-cards: %1: cannot be written: %2")
                .arg(Report::shown(QString::fromLocal8Bit(path)), why));
        return false;
    }
    return true;
}
