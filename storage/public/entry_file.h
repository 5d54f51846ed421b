#pragma once

#include <QString>
#include <array>
#include <functional>
#include <optional>

class FileSystem;

// The fields of a contact, in the order of the lines of its entry file.
enum class EntryField {
    FirstName,
    LastName,
    AddressLine1,
    AddressLine2,
    City,
    State,
    Zip,
    Phone,
    Fax,
    Email,
    Notes,
};
constexpr int EntryFieldCount = 11;

// The key of an entry: last name, "-", first name. It names the entry in the master list and in
// the name list, and is the base name of its file. It is never split back into its parts.
using EntryName = QString;

struct Entry
{
    std::array<QString, EntryFieldCount> fields;

    QString &operator[](EntryField field) { return fields[std::size_t(field)]; }
    const QString &operator[](EntryField field) const { return fields[std::size_t(field)]; }

    EntryName name() const;
};

// ".\Data\" + name + ".dat", spelled as messages show it.
QString entryPath(const EntryName &name);

// The bytes of the entry's file: the ten single-line fields and then the notes, each ended by
// CR LF.
QByteArray entryFileBytes(const Entry &entry);

// Writes the entry's file bytes, replacing the file of the entry's name as a whole. The file is
// looked up and written under the lock of its folder, so that two writers at once never make two
// files, in two letter cases, for one contact.
void writeEntry(FileSystem &files, const Entry &entry);

// The same for a caller that holds the lock of the entry's folder already: a second lock taken by
// the same process would wait for the first.
void writeEntryHoldingTheLock(FileSystem &files, const Entry &entry);

// Reads the entry file of `name` and hands its fields to `take` in field order. Field k of the
// first ten is line k; the notes are the lines from the eleventh on, joined with CR LF. A missing
// line ends the read with "List index out of bounds (<line>)" after the fields before it were
// handed over.
void readEntry(FileSystem &files, const EntryName &name,
    const std::function<void(EntryField, const QString &)> &take);

// The whole entry, or the error of the first field that is missing.
Entry readEntry(FileSystem &files, const EntryName &name);

// The whole entry, or none when the file is missing, cannot be read or has too few lines.
std::optional<Entry> readWholeEntry(FileSystem &files, const EntryName &name);

// The bytes of the entry file of `name` as they are: what a change made from it must not write
// over unseen, and what puts it back as it was. "Cannot open file <path>" when it cannot be read.
QByteArray readEntryFileBytes(FileSystem &files, const EntryName &name);

// Whether anything is at the path of the entry file of `name` (a folder that cannot be read may
// hide a file, and counts), for a caller that must tell a file that is gone from one it cannot
// read.
bool entryFileExists(FileSystem &files, const EntryName &name);

// The entry the bytes of an entry file hold, read as readEntry reads a file; "List index out of
// bounds (<line>)" when a line is missing.
Entry entryOfFileBytes(QByteArrayView bytes);

// The same without the error: none when a line is missing.
std::optional<Entry> wholeEntryOfFileBytes(QByteArrayView bytes);

// Removes the entry file of `name` if there is one; none is no failure. "Cannot delete file
// <path>" when the file stays, or its removal may not reach the disk.
void deleteEntry(FileSystem &files, const EntryName &name);
