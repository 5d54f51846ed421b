#include "entry_file.h"

#include "data_paths.h"
#include "file_names.h"
#include "file_system.h"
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

void writeEntry(FileSystem &files, const Entry &entry)
{
    const EntryName name = entry.name();
    // A name that is no single file name would reach outside the data folder, or nowhere.
    if (!FileNames::isAllowedName(name))
        throw TovrinError::cannotCreate(entryPath(name));
    const QStringList lines(entry.fields.begin(), entry.fields.end());
    files.native().replaceFile(entryPath(name), bytesOfLines(lines));
}

void readEntry(FileSystem &files, const EntryName &name,
    const std::function<void(EntryField, const QString &)> &take)
{
    if (!FileNames::isAllowedName(name))
        throw TovrinError::cannotOpen(entryPath(name));
    const QStringList lines = textLines(files.native().readFile(entryPath(name)));
    const int notes = int(EntryField::Notes);
    for (int k = 0; k < notes; ++k) {
        if (k >= lines.size())
            throw TovrinError::indexOutOfBounds(k);
        take(EntryField(k), lines[k]);
    }
    if (lines.size() <= notes)
        throw TovrinError::indexOutOfBounds(notes);
    take(EntryField::Notes, lines.sliced(notes).join(QStringLiteral("\r\n")));
}

Entry readEntry(FileSystem &files, const EntryName &name)
{
    Entry entry;
    readEntry(
        files, name, [&entry](EntryField field, const QString &text) { entry[field] = text; });
    return entry;
}

void deleteEntry(FileSystem &files, const EntryName &name)
{
    if (FileNames::isAllowedName(name))
        files.native().removeFile(entryPath(name));
}
