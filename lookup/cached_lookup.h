#pragma once

#include "contact.h"

#include <QStringList>
#include <vector>

class ContactIndex;
class FileSystem;

// Brings `index` up to date with Data below the working folder, starting from what the user's
// cache kept of it. Raises what ContactIndex::refresh raises.
void refreshThroughCache(FileSystem &files, ContactIndex &index);

// The contacts of Data below the working folder in which the folded `words` occur, in the order
// matchingContacts gives, as current as a look at each file's status can tell. While the master
// list's bytes are those the cache was made from, its order is taken from there and only the
// entry files whose version changed are read; otherwise the index is made as refreshThroughCache
// makes it. The cache is written again when anything changed. Raises what ContactIndex::refresh
// raises.
std::vector<Contact> lookUpThroughCache(FileSystem &files, const QStringList &words);
