/*
 * Stores merge runs as versioned binary records in a ring of slot files and reads them back.
 * Saving writes a header, the merges and then the file changes; reading takes the same fields in
 * the same order, so the two must change together. Finding the latest run or the next number reads
 * every slot and compares the run numbers stored inside, since a slot's position says nothing
 * about age.
 */
#include "merge_record.h"

#include "export_file.h"
#include "state_folder.h"

#include <QDataStream>
#include <QFile>

namespace {

constexpr quint32 Magic = 0x54564d52; // "TVMR"
constexpr quint32 Version = 1;
// The stream's own format, fixed so that a newer Qt reads the records this one wrote.
constexpr QDataStream::Version StreamVersion = QDataStream::Qt_6_0;

QString slotPath(quint64 run)
{
    // The remainder picks the slot: with 10 slots, run 11 lands in slot 1 and replaces run 1.
    return StateFolder::path() + u'/' + StateFolder::workingFolderKey()
        + QStringLiteral("-merge-%1.undo").arg(run % MergeRecord::Slots);
}

// The flag written first keeps a file that did not exist apart from one that was empty.
QDataStream &operator<<(QDataStream &out, const std::optional<QByteArray> &bytes)
{
    out << bytes.has_value();
    if (bytes)
        out << *bytes;
    return out;
}

QDataStream &operator>>(QDataStream &in, std::optional<QByteArray> &bytes)
{
    bool present = false;
    in >> present;
    bytes.reset();
    if (present) {
        QByteArray read;
        in >> read;
        bytes = read;
    }
    return in;
}

std::optional<MergeRecord> recordAt(FileSystem &files, const QString &path)
{
    const std::optional<QByteArray> bytes = StateFolder::contents(files, path);
    if (!bytes)
        return std::nullopt;
    QDataStream in(*bytes);
    in.setVersion(StreamVersion);
    quint32 magic = 0, version = 0;
    qint64 merges = 0, changes = 0;
    MergeRecord record;
    in >> magic >> version >> record.run >> record.undone >> merges;
    if (magic != Magic || version != Version || merges < 0)
        return std::nullopt;
    // The count comes from the file, so the loop also ends at the first failed read; a record cut
    // short is then rejected below.
    for (qint64 k = 0; k < merges && in.status() == QDataStream::Ok; ++k) {
        MergeRecord::Merge merge;
        in >> merge.kept >> merge.removed;
        record.merges.append(merge);
    }
    in >> changes;
    for (qint64 k = 0; k < changes && in.status() == QDataStream::Ok; ++k) {
        MergeRecord::FileChange change;
        in >> change.name >> change.before >> change.after;
        record.files.append(change);
    }
    if (in.status() != QDataStream::Ok)
        return std::nullopt;
    return record;
}

QList<MergeRecord> allRecords(FileSystem &files)
{
    QList<MergeRecord> records;
    for (int slot = 0; slot < MergeRecord::Slots; ++slot) {
        // A slot that is missing or unreadable is passed over, and the others still count.
        if (std::optional<MergeRecord> record = recordAt(files, slotPath(quint64(slot))))
            records.append(*record);
    }
    return records;
}

} // namespace

std::optional<MergeRecord> MergeRecord::latest(FileSystem &files)
{
    std::optional<MergeRecord> latest;
    for (const MergeRecord &record : allRecords(files)) {
        if (!record.undone && (!latest || record.run > latest->run))
            latest = record;
    }
    return latest;
}

quint64 MergeRecord::nextRun(FileSystem &files)
{
    quint64 last = 0;
    // Undone runs count here too, unlike in latest(), so their numbers are not given out again;
    // with no records the first run is 1.
    for (const MergeRecord &record : allRecords(files))
        last = std::max(last, record.run);
    return last + 1;
}

QString MergeRecord::save(FileSystem &files) const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(StreamVersion);
    out << Magic << Version << run << undone << qint64(merges.size());
    for (const Merge &merge : merges)
        out << merge.kept << merge.removed;
    // The parameter hides the member of the same name, hence this->.
    out << qint64(this->files.size());
    for (const FileChange &change : this->files)
        out << change.name << change.before << change.after;
    return writeExportFile(files, QFile::encodeName(path()), bytes);
}

QString MergeRecord::path() const { return slotPath(run); }
