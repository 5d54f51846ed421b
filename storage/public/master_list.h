#pragma once

#include "entry_file.h"

#include <QByteArray>
#include <QLocale>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class FileIdentity;
class FileSystem;
class ListedNames;

// The index of all entries: their names, no two of them the same contact, and a name is the same
// contact as another exactly when it names the same file (FileNames::isSameFileName: letter case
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
    // The list reads and writes its file through `files`, which must outlive it.
    explicit MasterList(FileSystem &files, const QLocale &locale = QLocale::system().collation());
    ~MasterList();
    MasterList(const MasterList &other);
    MasterList &operator=(const MasterList &other);
    MasterList(MasterList &&other) noexcept;
    MasterList &operator=(MasterList &&other) noexcept;

    // Replaces the list with the lines of the file. If the file cannot be read, the list stays
    // as it was and "Cannot open file <path>" is raised.
    void load(const QString &path);

    // Inserts the name at its place, unless the same contact is listed already.
    void add(const EntryName &name);

    // The position of the name that is the same contact as `name`, or -1.
    qsizetype indexOf(const EntryName &name) const;

    // "List index out of bounds (<index>)" for an index outside the list.
    void removeAt(qsizetype index);

    enum class NewEntry {
        Written, // the entry's file is written and its name added here, for the next save
        Listed, // the name, or another spelling of its contact, is listed: nothing written
        FileExists, // a file of the same contact is in the folder: nothing written
    };
    // Writes the entry's file only if its contact is new: not listed in the master list file at
    // `path` as it is now (its names taken in, as a save takes them), nor here, and no file of it
    // in the folder, in any letter case. All of it happens under the lock of the folder, so no
    // other writer can save the contact in between. The errors are writeEntry's and save's.
    NewEntry writeNewEntry(const Entry &entry, const QString &path);

    // Writes one name per line, each ended by CR LF; an empty list is a file of zero bytes.
    // Under the lock of the file's folder, held until the file is written: if a file is there
    // that is not the one this list last read or wrote, the list becomes its names, plus the
    // names added here since, minus those removed here since, in the order they were added and
    // removed; nothing is read otherwise. A lock not free within a few seconds is "Cannot create
    // file <path>", and nothing is written. After a failed write the list keeps its changes and
    // the next save carries them.
    void save(const QString &path);

    // What other writers did to the file since this list last read or wrote it, taken in as a
    // save would: if a file is there that is not that one, the list becomes its names with this
    // list's changes not yet written made again on them. When it is still that file, nothing is
    // read (a look at its status). A file that is gone or cannot be read changes nothing and is
    // no error. Whether the names changed.
    bool takeInOtherWriters(const QString &path);

    qsizetype size() const;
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
    // Drops the cached pages of the file the list last read or wrote, once for that file.
    void dropReplacedPages();
    // What an add or a removal does while the names after it move.
    std::function<void()> whileMoving();
    // Replaces the names with the lines of `bytes`.
    void assignLines(const QByteArray &bytes);
    // Makes the names those of the file, with this list's changes since it last read or wrote
    // the file made again on them.
    void mergeWithFile(const QString &path);
    // The same with the bytes of the file, read already, and the identity they were read from.
    void mergeWith(const QByteArray &bytes, FileIdentity identity);
    // Under the folder's lock: takes in the names of the file at `path` when it is not the one
    // this list last read or wrote. A file that cannot be looked at may hold names that must not
    // be lost: "Cannot create file <path>".
    void takeInFileUnderLock(const QString &path);

    FileSystem *m_files;
    // Held apart, so that how the names are kept stays storage's own.
    std::unique_ptr<ListedNames> m_names;
    // The file as last read or written, and every add and remove since, in order.
    std::unique_ptr<FileIdentity> m_file;
    std::vector<Change> m_changes;
    // Whether the cached pages of the file m_file names have been dropped.
    bool m_pagesDropped = false;
};
