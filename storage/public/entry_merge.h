#pragma once

#include "entry_file.h"

#include <optional>

class FileSystem;

// An entry as it was read from its file to be shown: what a later Save of it was edited from.
struct ShownEntry
{
    // The name it was read under.
    EntryName name;
    Entry entry;
};

// The three-way merge of one entry, field by field, with the entry as shown as its base: a field
// changed here (`edited` differs from `shown`) keeps the text typed here, also where the file was
// changed too; every other field takes the file's text now (`onDisk`). The two name fields are
// always `edited`'s: they name the file the result is written to.
Entry mergedEntry(const Entry &shown, const Entry &edited, const Entry &onDisk);

// Writes `edited` as writeEntry does, and returns what was written. Where `shown` was read from
// the file that `edited` goes to and another program (a sync, a second window) has changed that
// file since, what is written is the merge of the two, so that program's changes to the fields
// not edited here stay. The file is read, merged and written under the lock of its folder, which
// every writer that merges takes. With nothing shown, a file that is gone, or one that cannot be
// read whole, `edited` is written as it is.
Entry writeEntryOver(
    FileSystem &files, const Entry &edited, const std::optional<ShownEntry> &shown);
