#include "agreed_here.h"

#include "data_paths.h"
#include "failure_of.h"
#include "master_list.h"
#include "sync_state.h"

#include <QHash>

namespace {

constexpr qsizetype MostEntriesLookedAt = 256;

bool listNamesTheAgreed(FileSystem &files, const QHash<QString, const SyncedContact *> &agreed)
{
    MasterList list(files);
    if (DataPaths::masterListExists(files) && failureOf([&] { list.load(DataPaths::MasterList); }))
        return false;
    if (list.names().size() != agreed.size())
        return false;
    for (const EntryName &name : list.names()) {
        if (!agreed.contains(name.toCaseFolded()))
            return false;
    }
    return true;
}

} // namespace

bool holdsWhatWasAgreed(FileSystem &files, const FolderWatch::Changes &changes, const QString &book)
{
    if (changes.lost || changes.folderGone || book.isEmpty()
        || changes.entries.size() > MostEntriesLookedAt)
        return false;
    const SyncState state = SyncState::load(files, book);
    QHash<QString, const SyncedContact *> agreed;
    for (const SyncedContact &contact : state.contacts)
        agreed.insert(contact.name.toCaseFolded(), &contact);
    if (changes.masterList && !listNamesTheAgreed(files, agreed))
        return false;
    for (const EntryName &name : changes.entries) {
        const SyncedContact *contact = agreed.value(name.toCaseFolded());
        Entry here;
        const bool readable = !failureOf([&] { here = readEntry(files, name); });
        // A file that is not there and was not agreed (a writer's passing name) has nothing to
        // send; one that was agreed and is gone, or differs, has.
        if (!contact ? readable : !readable || here.fields != contact->entry.fields)
            return false;
    }
    return true;
}
