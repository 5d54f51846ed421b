#pragma once

#include "entry_file.h"
#include "file_identity.h"

#include <QByteArray>
#include <QCollator>
#include <QLocale>
#include <QStringList>

#include <vector>

// The index of all entries: their names, no two of them the same contact, and a name is the same
// contact as another exactly when it names the same file (FileSystem::isSameFileName: letter case
// ignored, nothing else folded). The first spelling of a contact to arrive stays. The names are
// sorted by the collation of `locale` with letter case ignored; names it finds equal that are
// different files follow one another in the order of their UTF-16 code units.
//
// Other processes may write the same file meanwhile (a second window, a sync tool, an import).
// So the list remembers which version of the file it last read or wrote, and what was added and
// removed here since; a save onto a file that has changed since then keeps the other writers'
// names.
class MasterList
{
public:
    explicit MasterList(const QLocale &locale = QLocale::system().collation());

    // Replaces the list with the lines of the file. If the file cannot be read, the list stays
    // as it was and "Cannot open file <path>" is raised.
    void load(const QString &path);

    // Inserts the name at its place, unless the same contact is listed already.
    void add(const EntryName &name);

    // The position of the name that is the same contact as `name`, or -1.
    qsizetype indexOf(const EntryName &name) const;

    // "List index out of bounds (<index>)" for an index outside the list.
    void removeAt(qsizetype index);

    // Writes one name per line, each ended by CR LF; an empty list is a file of zero bytes.
    // Under the lock of the file's folder, held until the file is written: if a file is there
    // that is not the one this list last read or wrote, the list becomes its names, plus the
    // names added here since, minus those removed here since, in the order they were added and
    // removed; nothing is read otherwise. A lock not free within a few seconds is "Cannot create
    // file <path>", and nothing is written. After a failed write the list keeps its changes and
    // the next save carries them.
    void save(const QString &path);

    qsizetype size() const { return qsizetype(m_starts.size()) - 1; }
    // The name at `index`, which must be inside the list.
    EntryName name(qsizetype index) const;
    // Every name, in order: a list made for the caller.
    QStringList names() const;
    // The first index in [from, to) whose name begins with `prefix`, letter case ignored as
    // QString::startsWith ignores it, or -1.
    qsizetype firstStartingWith(QStringView prefix, qsizetype from, qsizetype to) const;

private:
    struct Change
    {
        bool added;
        EntryName name;
    };

    void record(bool added, const EntryName &name);
    // Replaces the names with the lines of `bytes`.
    void assignLines(const QByteArray &bytes);
    // Makes the names those of the file, with this list's changes since it last read or wrote
    // the file made again on them.
    void mergeWithFile(const QString &path);
    // The bytes of the name at `index`, without its line break.
    QByteArrayView line(qsizetype index) const;
    // The first index whose name `before` does not put before the one looked for.
    template <typename Before> qsizetype firstNotBefore(Before before) const;
    // The bytes of the file a save writes.
    QByteArray fileBytes() const;

    QCollator m_collator;
    // The names as a save writes them, one buffer for all: each encoded and ended by CR LF, in
    // the list's order. A string for each name would take three times the memory, and a save
    // writes this as it is. m_starts holds where each line starts, and then the end.
    QByteArray m_lines;
    std::vector<qsizetype> m_starts { 0 };
    // The file name fingerprints of the names, sorted: a name whose fingerprint is missing is
    // not listed, wherever the collation would put it.
    std::vector<quint64> m_fingerprints;
    // The file as last read or written, and every add and remove since, in order.
    FileIdentity m_file;
    std::vector<Change> m_changes;
};
