#pragma once

#include "duplicate_groups.h"
#include "master_list.h"
#include "merge_record.h"
#include "phone_number.h"

#include <QList>
#include <QString>
#include <optional>
#include <vector>

class FileSystem;

struct DuplicatesOptions
{
    enum class Mode { List, Merge, Undo };
    Mode mode = Mode::List;
    bool dryRun = false; // with Merge: say what would be merged, write nothing
    bool names = false; // with Merge: the possible groups too
    bool parsable = false; // with List: one line per entry, fields apart by tabs
    QString region; // of the phone numbers; empty: the locale's
};

// One `tovrin-cards duplicates`: the entries of Data that are one person (see same_person.h),
// listed, merged each into one entry, or the last merge undone. Every entry is read through
// storage, and every write goes through it too: atomic, under the folder's lock, and never over a
// file another writer saved since this run read it.
class DuplicatesRun
{
public:
    DuplicatesRun(FileSystem &files, const DuplicatesOptions &options);

    // 0 when done; 1 when an entry could not be read or written, or an undo was refused.
    int run();

    // One group's entries as read for a merge.
    struct Planned
    {
        QList<EntryName> names; // in list order, the kept one among them
        QList<QByteArray> bytes;
        qsizetype kept = 0;
        QByteArray merged; // the kept entry's bytes after the merge; empty: unchanged
    };

private:
    // Loads the master list and reads the keys of every entry it names, on every core.
    bool readAll();
    void list(const std::vector<DuplicateGroup> &groups);
    void listGroup(int number, const DuplicateGroup &group);
    int merge(const std::vector<DuplicateGroup> &groups);
    std::optional<Planned> plan(const DuplicateGroup &group);
    void execute(QList<Planned> &planned, MergeRecord &record);
    // Puts the merged entries in place; the groups whose kept entry changed since are dropped.
    void placeKept(QList<Planned> &planned);
    // Takes the other entries' names off the list in one save, then their files.
    void removeOthers(QList<Planned> &planned);
    int undo();
    // The entries of a record whose files are neither as the run left them nor as before; those
    // still as the run left them go to `toRestore`.
    QList<EntryName> changedSince(
        const MergeRecord &record, QList<MergeRecord::FileChange> &toRestore);
    bool restore(const MergeRecord &record, const QList<MergeRecord::FileChange> &toRestore);
    void fail(const QString &message);

    FileSystem &m_files;
    DuplicatesOptions m_options;
    PhoneNumbers m_numbers;
    MasterList m_list;
    std::vector<std::optional<PersonKeys>> m_keys;
    bool m_failed = false;
};
