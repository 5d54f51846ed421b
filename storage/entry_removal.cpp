#include "entry_removal.h"

#include "file_names.h"
#include "file_system.h"
#include "folder_lock.h"
#include "native_files.h"
#include "tovrin_error.h"

#include <sys/stat.h>

QList<EntryName> deleteEntriesIfStill(FileSystem &files, const QList<EntryFileBytes> &entries)
{
    QList<EntryName> changed;
    if (entries.isEmpty())
        return changed;
    NativeFiles &native = files.native();
    const FolderLock lock(native, entryPath(entries.front().name));
    QByteArray folder;
    for (const EntryFileBytes &entry : entries) {
        const QString path = entryPath(entry.name);
        bool unreadable = false;
        const auto target = FileNames::isAllowedName(entry.name)
            ? native.nativePath(path, &unreadable)
            : std::nullopt;
        if (!target) {
            if (unreadable)
                throw TovrinError::cannotDelete(path);
            continue;
        }
        const std::optional<struct stat> old = native.linkStatusAt(*target);
        if (!old)
            continue; // gone already
        if (!S_ISREG(old->st_mode) || native.readNativeFile(*target) != entry.bytes) {
            changed.append(entry.name);
            continue;
        }
        // As for one removal: a folder whose owner may not write it keeps its files, also when
        // root deletes.
        const QByteArray here = folderOf(*target);
        if (folder != here) {
            const std::optional<struct stat> where = native.statusAt(here);
            if (!where || !(where->st_mode & S_IWUSR))
                throw TovrinError::cannotDelete(path);
            folder = here;
        }
        if (!native.removeNativeFile(*target))
            throw TovrinError::cannotDelete(path);
    }
    if (!folder.isEmpty() && !native.syncFolder(folder))
        throw TovrinError::cannotDelete(entryPath(entries.front().name));
    return changed;
}
