#include "entry_merge.h"

#include "file_names.h"
#include "file_system.h"
#include "folder_lock.h"

#include <QStringList>
#include <array>

namespace {

const std::array<const char *, EntryFieldCount> FieldLabels { "First Name", "Last Name",
    "Address Line 1", "Address Line 2", "City", "State", "Zip", "Phone", "Fax", "E-mail", "Notes" };

bool isName(EntryField field)
{
    return field == EntryField::FirstName || field == EntryField::LastName;
}

} // namespace

QString fieldLabel(EntryField field) { return QLatin1String(FieldLabels[std::size_t(field)]); }

QString elsewhereLine(EntryField field, const QString &text)
{
    return QStringLiteral("%1 elsewhere: %2").arg(fieldLabel(field), text);
}

void appendNoteLine(QString &notes, const QString &line)
{
    const QString lineBreak = QStringLiteral("\r\n");
    if ((lineBreak + notes + lineBreak).contains(lineBreak + line + lineBreak))
        return;
    if (!notes.isEmpty())
        notes += lineBreak;
    notes += line;
}

Entry mergedEntry(const Entry &shown, const Entry &edited, const Entry &onDisk)
{
    Entry merged = edited;
    QStringList elsewhere;
    for (int k = 0; k < EntryFieldCount; ++k) {
        const auto field = EntryField(k);
        const QString &base = shown[field], &here = edited[field], &there = onDisk[field];
        if (isName(field) || here == there || there == base)
            continue;
        if (here == base)
            merged[field] = there;
        else if (!there.isEmpty())
            elsewhere.append(elsewhereLine(field, there));
    }
    for (const QString &line : elsewhere)
        appendNoteLine(merged[EntryField::Notes], line);
    return merged;
}

Entry writeEntryOver(FileSystem &files, const Entry &edited, const std::optional<ShownEntry> &shown)
{
    const EntryName name = edited.name();
    if (!shown || !FileNames::isAllowedName(name)
        || !FileNames::isSameFileName(shown->name, name)) {
        writeEntry(files, edited);
        return edited;
    }
    const FolderLock lock(files.native(), entryPath(name));
    const std::optional<Entry> now = readWholeEntry(files, name);
    const Entry written = now && now->fields != shown->entry.fields
        ? mergedEntry(shown->entry, edited, *now)
        : edited;
    writeEntryHoldingTheLock(files, written);
    return written;
}
