#pragma once

#include "contact_index.h"

#include <QByteArray>

class FileSystem;

// What a ContactIndex knew, kept between runs of `tovrin-cards query` in the user's cache folder
// ($XDG_CACHE_HOME/tovrin/, else ~/.cache/tovrin/), one file for each folder Data is in. It is
// never needed: a file that is missing, damaged, of another folder or of another version of this
// program is taken as no cache, and the index reads the entries again.
namespace LookupCache {

// The cache file for the Data folder below the absolute folder `folder`; empty when the user
// has no cache folder.
QByteArray pathFor(const QByteArray &folder);

// What the cache file at `path` holds for `folder`, or nothing.
QHash<QByteArray, ContactIndex::Known> read(
    FileSystem &files, const QByteArray &path, const QByteArray &folder);

// Writes the cache file at `path`, making its folder for the owner alone; false when it could not
// be written (a look-up answers all the same).
bool write(FileSystem &files, const QByteArray &path, const QByteArray &folder,
    const QHash<QByteArray, ContactIndex::Known> &known);

} // namespace LookupCache
