#include "entry_file.h"

#include "file_system.h"
#include "text_lines.h"
#include "tovrin_error.h"

#include <QStringList>

EntryName Entry::name() const
{
    return (*this)[EntryField::LastName] + u'-' + (*this)[EntryField::FirstName];
}

QString entryPath(const EntryName &name)
{
    return QStringLiteral(".\\Data\\") + name + QStringLiteral(".dat");
}

void writeEntry(const Entry &entry)
{
    const EntryName name = entry.name();
    // A name that is no single file name would reach outside the data folder, or nowhere.
    if (!FileSystem::isAllowedName(name))
        throw TovrinError::cannotCreate(entryPath(name));
    const QStringList lines(entry.fields.begin(), entry.fields.end());
    FileSystem::replaceFile(entryPath(name), bytesOfLines(lines));
}

void readEntry(const EntryName &name, const std::function<void(EntryField, const QString &)> &take)
{
    if (!FileSystem::isAllowedName(name))
        throw TovrinError::cannotOpen(entryPath(name));
    const QStringList lines = textLines(FileSystem::readFile(entryPath(name)));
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

Entry readEntry(const EntryName &name)
{
    Entry entry;
    readEntry(name, [&entry](EntryField field, const QString &text) { entry[field] = text; });
    return entry;
}

void deleteEntry(const EntryName &name)
{
    if (FileSystem::isAllowedName(name))
        FileSystem::removeFile(entryPath(name));
}
