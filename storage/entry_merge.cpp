#include "entry_merge.h"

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

Entry writeEntryOver(const Entry &edited, const std::optional<ShownEntry> &shown)
{
    const EntryName name = edited.name();
    if (!shown || !FileSystem::isAllowedName(name)
        || !FileSystem::isSameFileName(shown->name, name)) {
        writeEntry(edited);
        return edited;
    }
    const FileSystem::FolderLock lock(entryPath(name));
    const std::optional<Entry> now = readWholeEntry(name);
    const Entry written = now && now->fields != shown->entry.fields
        ? mergedEntry(shown->entry, edited, *now)
        : edited;
    writeEntry(written);
    return written;
}
