#include "entry_file.h"

#include "data_paths.h"
#include "entry_file_status.h"
#include "file_names.h"
#include "file_system.h"
#include "folder_lock.h"
#include "native_files.h"
#include "text_lines.h"
#include "tovrin_error.h"

#include <QStringList>

EntryName Entry::name() const
{
    return (*this)[EntryField::LastName] + u'-' + (*this)[EntryField::FirstName];
}

QString entryPath(const EntryName &name)
{
    return DataPaths::Folder + name + QStringLiteral(".dat");
}

QByteArray entryFileBytes(const Entry &entry)
{
    return bytesOfLines(QStringList(entry.fields.begin(), entry.fields.end()));
}

void writeEntry(FileSystem &files, const Entry &entry)
{
    const EntryName name = entry.name();
    // A name that is no single file name would reach outside the data folder, or nowhere.
    if (!FileNames::isAllowedName(name))
        throw TovrinError::cannotCreate(entryPath(name));
    const FolderLock lock(files.native(), entryPath(name));
    writeEntryHoldingTheLock(files, entry);
}

void writeEntryHoldingTheLock(FileSystem &files, const Entry &entry)
{
    const EntryName name = entry.name();
    if (!FileNames::isAllowedName(name))
        throw TovrinError::cannotCreate(entryPath(name));
    files.native().replaceFile(entryPath(name), entryFileBytes(entry));
}

namespace {

// Hands the fields of an entry file's lines to `take` in field order, up to the first whose line
// is missing: its line, or -1 when all are there.
int takeFields(
    const QStringList &lines, const std::function<void(EntryField, const QString &)> &take)
{
    const int notes = int(EntryField::Notes);
    for (int k = 0; k < notes; ++k) {
        if (k >= lines.size())
            return k;
        take(EntryField(k), lines[k]);
    }
    if (lines.size() <= notes)
        return notes;
    take(EntryField::Notes, lines.sliced(notes).join(QStringLiteral("\r\n")));
    return -1;
}

} // namespace

void readEntry(FileSystem &files, const EntryName &name,
    const std::function<void(EntryField, const QString &)> &take)
{
    const QStringList lines = textLines(readEntryFileBytes(files, name));
    if (const int missing = takeFields(lines, take); missing >= 0)
        throw TovrinError::indexOutOfBounds(missing);
}

QByteArray readEntryFileBytes(FileSystem &files, const EntryName &name)
{
    if (!FileNames::isAllowedName(name))
        throw TovrinError::cannotOpen(entryPath(name));
    return files.native().readFile(entryPath(name));
}

bool entryFileExists(FileSystem &files, const EntryName &name)
{
    return FileNames::isAllowedName(name) && files.native().exists(entryPath(name));
}

Entry entryOfFileBytes(QByteArrayView bytes)
{
    Entry entry;
    if (const int missing = takeFields(textLines(bytes),
            [&entry](EntryField field, const QString &text) { entry[field] = text; });
        missing >= 0)
        throw TovrinError::indexOutOfBounds(missing);
    return entry;
}

Entry readEntry(FileSystem &files, const EntryName &name)
{
    Entry entry;
    readEntry(
        files, name, [&entry](EntryField field, const QString &text) { entry[field] = text; });
    return entry;
}

Entry readEntry(FileSystem &files, const EntryName &name, std::optional<EntryFileStatus> &status)
{
    status.reset();
    if (!FileNames::isAllowedName(name))
        throw TovrinError::cannotOpen(entryPath(name));
    const std::optional<QByteArray> bytes = files.native().readWholeFile(entryPath(name), status);
    if (!bytes)
        throw TovrinError::cannotOpen(entryPath(name));
    Entry entry;
    if (const int missing = takeFields(textLines(*bytes),
            [&entry](EntryField field, const QString &text) { entry[field] = text; });
        missing >= 0) {
        status.reset();
        throw TovrinError::indexOutOfBounds(missing);
    }
    return entry;
}

std::optional<EntryFileStatus> entryFileStatus(FileSystem &files, const EntryName &name)
{
    if (!FileNames::isAllowedName(name))
        return std::nullopt;
    return files.native().settledStatus(entryPath(name));
}

std::optional<Entry> readWholeEntry(FileSystem &files, const EntryName &name)
{
    if (!FileNames::isAllowedName(name))
        return std::nullopt;
    const std::optional<QByteArray> bytes = files.native().readWholeFile(entryPath(name));
    return bytes ? wholeEntryOfFileBytes(*bytes) : std::nullopt;
}

std::optional<Entry> wholeEntryOfFileBytes(QByteArrayView bytes)
{
    Entry entry;
    if (takeFields(textLines(bytes),
            [&entry](EntryField field, const QString &text) { entry[field] = text; })
        >= 0)
        return std::nullopt;
    return entry;
}

void deleteEntry(FileSystem &files, const EntryName &name)
{
    if (FileNames::isAllowedName(name))
        files.native().removeFile(entryPath(name));
}
