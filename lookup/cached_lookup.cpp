#include "cached_lookup.h"

#include "byte_text.h"
#include "contact_index.h"
#include "contact_match.h"
#include "current_folder.h"
#include "lookup_cache.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>

namespace {

// The collation the master list sorts by: a cache of another sorted otherwise.
QString collation() { return QLocale::system().collation().name(); }

struct Place
{
    QByteArray folder;
    QByteArray path;
};

std::optional<Place> cachePlace(FileSystem &files)
{
    const std::optional<QByteArray> folder = CurrentFolder::path(files);
    const QByteArray path = folder ? LookupCache::pathFor(*folder) : QByteArray();
    if (path.isEmpty())
        return std::nullopt;
    return Place { *folder, path };
}

std::optional<CachedContacts> cacheAt(FileSystem &files, const std::optional<Place> &place)
{
    return place ? LookupCache::read(files, place->path, place->folder, collation()) : std::nullopt;
}

QHash<QByteArray, ContactIndex::Known> knownOf(const CachedContacts &cache)
{
    QHash<QByteArray, ContactIndex::Known> known;
    known.reserve(cache.size());
    for (qsizetype i = 0; i < cache.size(); ++i) {
        if (const std::optional<EntryVersion> version = cache.version(i))
            known.insert(cache.nameBytes(i), ContactIndex::Known { cache.contact(i), version });
    }
    return known;
}

CachedContacts::List listOf(const std::optional<QByteArray> &bytes, bool complete,
    const std::optional<EntryVersion> &folder)
{
    if (!bytes)
        return {};
    return CachedContacts::List { bytes->size(), LookupCache::checksumOf(*bytes), complete,
        folder };
}

// Whether the names whose files are not spelled as they are, or that had none, would still be
// found where they were: while Data's version is the same, no name came or went; else they are
// looked for again, through one look through the folder.
bool sameFilesFound(
    FileSystem &files, const CachedContacts &cache, const std::optional<EntryVersion> &folder)
{
    if (folder && folder == cache.list().folder)
        return true;
    QStringList names;
    std::vector<qsizetype> places;
    for (qsizetype i = 0; i < cache.size(); ++i) {
        const QByteArray name = cache.nameBytes(i);
        if (cache.fileName(i) != name + ".dat") {
            names.append(textFromBytes(name));
            places.push_back(i);
        }
    }
    const EntryFileScan scan(files, names);
    for (std::size_t k = 0; k < places.size(); ++k) {
        if (scan.fileName(qsizetype(k)) != cache.fileName(places[k]))
            return false;
    }
    return true;
}

// The index made through ContactIndex, and kept as a cache. The list's order can be kept only
// when the list's bytes stayed the same while it was read, and every contact's file is spelled as
// its name: the file a look by name takes first.
CachedContacts indexedCache(
    FileSystem &files, const std::optional<Place> &place, const std::optional<CachedContacts> &old)
{
    ContactIndex index(files);
    if (old)
        index.takeKnown(knownOf(*old));
    const std::optional<QByteArray> before = masterListBytes(files);
    const std::optional<EntryVersion> folder = settledDataVersion(files);
    index.refresh();
    const std::vector<Contact> &contacts = index.contacts();
    // Where each name's file is, found as the index found it.
    const EntryFileScan found(files, index.listedNames());
    bool complete = before && masterListBytes(files) == before;
    CachedContacts::Builder builder;
    std::size_t next = 0;
    // The contacts are the listed names that have a file, in the same order.
    for (qsizetype i = 0; i < index.listedNames().size(); ++i) {
        const EntryName &name = index.listedNames()[i];
        if (next == contacts.size() || contacts[next].name != name) {
            complete = complete && found.fileName(i).isEmpty();
            builder.addMissing(name);
            continue;
        }
        complete = complete && !found.fileName(i).isEmpty();
        builder.add(
            contacts[next], index.known().value(bytesFromText(name)).version, found.fileName(i));
        ++next;
    }
    complete = complete && next == contacts.size();
    CachedContacts cache = builder.finish(
        place ? place->folder : QByteArray(), collation(), listOf(before, complete, folder));
    if (place)
        LookupCache::write(files, place->path, cache);
    return cache;
}

// The cache brought up to date by the files' versions alone, the list's order kept; none when a
// file went, or cannot be read, or the list is no longer the one the cache was made from.
std::optional<CachedContacts> refreshedCache(
    FileSystem &files, const Place &place, const CachedContacts &cache)
{
    const std::optional<QByteArray> list = masterListBytes(files);
    if (!cache.list().complete || !list || list->size() != cache.list().size
        || LookupCache::checksumOf(*list) != cache.list().checksum)
        return std::nullopt;
    std::vector<QByteArray> fileNames(std::size_t(cache.size()));
    for (qsizetype i = 0; i < cache.size(); ++i)
        fileNames[std::size_t(i)] = cache.fileName(i);
    const std::optional<EntryVersion> folder = settledDataVersion(files);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const std::vector<std::optional<EntryVersion>> versions = versionsInData(files, fileNames);
    std::vector<qsizetype> changed;
    for (qsizetype i = 0; i < cache.size(); ++i) {
        // A name's file came or went: which contacts there are changed.
        if (versions[std::size_t(i)].has_value() == cache.isMissing(i))
            return std::nullopt;
        if (!cache.isMissing(i) && cache.version(i) != versions[std::size_t(i)])
            changed.push_back(i);
    }
    if (!sameFilesFound(files, cache, folder))
        return std::nullopt;
    if (changed.empty() && folder == cache.list().folder)
        return cache;
    CachedContacts::Builder builder(cache);
    auto next = changed.begin();
    for (qsizetype i = 0; i < cache.size(); ++i) {
        if (next == changed.end() || *next != i) {
            builder.copy(cache, i);
            continue;
        }
        ++next;
        // The version was taken before the file is read: a change in between shows next time.
        const std::optional<QByteArray> bytes = readInData(files, fileNames[std::size_t(i)]);
        const std::optional<Entry> entry = bytes ? wholeEntryOfFileBytes(*bytes) : std::nullopt;
        if (!entry)
            return std::nullopt;
        const EntryVersion &version = *versions[std::size_t(i)];
        builder.add(contactOf(textFromBytes(cache.nameBytes(i)), *entry),
            mayChangeUnseen(version, now) ? std::nullopt : std::optional(version),
            fileNames[std::size_t(i)]);
    }
    CachedContacts::List kept = cache.list();
    kept.folder = folder;
    CachedContacts fresh = builder.finish(place.folder, collation(), kept);
    LookupCache::write(files, place.path, fresh);
    return fresh;
}

} // namespace

void refreshThroughCache(FileSystem &files, ContactIndex &index)
{
    if (const std::optional<CachedContacts> cache = cacheAt(files, cachePlace(files)))
        index.takeKnown(knownOf(*cache));
    index.refresh();
}

std::vector<Contact> lookUpThroughCache(FileSystem &files, const QStringList &words)
{
    const std::optional<Place> place = cachePlace(files);
    const std::optional<CachedContacts> old = cacheAt(files, place);
    std::optional<CachedContacts> cache
        = old && place ? refreshedCache(files, *place, *old) : std::nullopt;
    if (!cache)
        cache = indexedCache(files, place, old);
    std::vector<Contact> found;
    for (const qsizetype i : matchingContacts(*cache, words))
        found.push_back(cache->contact(i));
    return found;
}
