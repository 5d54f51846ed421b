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
// changed here (`edited` differs from `shown`) keeps the text typed here; every other field takes
// the file's text now (`onDisk`). Where the file changed a field too, to another text, that text
// is not lost: it is kept in the notes as a line "<Field label> elsewhere: <text>" (once). The two
// name fields are always `edited`'s: they name the file the result is written to, and the names
// of one contact differ in letter case at most, which needs no note. Every writer that merges (a
// Save, a sync) merges by this one rule.
Entry mergedEntry(const Entry &shown, const Entry &edited, const Entry &onDisk);

// The label a person reads for a field ("First Name", "Address Line 1", "E-mail").
QString fieldLabel(EntryField field);

// "<Field label> elsewhere: <text>": another text of a field, kept in the notes.
QString elsewhereLine(EntryField field, const QString &text);

// Adds `line` as a line of its own at the end of `notes`, unless the notes hold that line already.
void appendNoteLine(QString &notes, const QString &line);

// Writes `edited` as writeEntry does, and returns what was written. Where `shown` was read from
// the file that `edited` goes to and another program (a sync, a second window) has changed that
// file since, what is written is the merge of the two, so that program's changes to the fields
// not edited here stay. The file is read, merged and written under the lock of its folder, which
// every writer that merges takes. With nothing shown, a file that is gone, or one that cannot be
// read whole, `edited` is written as it is.
Entry writeEntryOver(
    FileSystem &files, const Entry &edited, const std::optional<ShownEntry> &shown);
