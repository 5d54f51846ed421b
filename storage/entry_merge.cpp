#include "entry_merge.h"

#include "file_names.h"
#include "file_system.h"
#include "folder_lock.h"

Entry mergedEntry(const Entry &shown, const Entry &edited, const Entry &onDisk)
{
    Entry merged;
    for (std::size_t k = 0; k < merged.fields.size(); ++k)
        merged.fields[k]
            = edited.fields[k] != shown.fields[k] ? edited.fields[k] : onDisk.fields[k];
    merged[EntryField::FirstName] = edited[EntryField::FirstName];
    merged[EntryField::LastName] = edited[EntryField::LastName];
    return merged;
}

Entry writeEntryOver(FileSystem &files, const Entry &edited, const std::optional<ShownEntry> &shown)
{
    const EntryName name = edited.name();
    if (!shown || !FileNames::isAllowedName(name)
        || !FileNames::isSameFileName(shown->name, name)) {
        writeEntry(files, edited);
        return edited;
    }
    const FolderLock lock(files.native(), entryPath(name));
    const std::optional<Entry> now = readWholeEntry(files, name);
    const Entry written = now && now->fields != shown->entry.fields
        ? mergedEntry(shown->entry, edited, *now)
        : edited;
    writeEntryHoldingTheLock(files, written);
    return written;
}
