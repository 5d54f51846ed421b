#include "cached_lookup.h"

#include "contact_index.h"
#include "current_folder.h"
#include "lookup_cache.h"

void refreshThroughCache(FileSystem &files, ContactIndex &index)
{
    const std::optional<QByteArray> folder = CurrentFolder::path(files);
    const QByteArray path = folder ? LookupCache::pathFor(*folder) : QByteArray();
    if (path.isEmpty()) {
        index.refresh();
        return;
    }
    index.takeKnown(LookupCache::read(files, path, *folder));
    if (index.refresh())
        LookupCache::write(files, path, *folder, index.known());
}
