/*
 * Turns entries into CSV rows and CSV records back into entries. Columns go by position alone:
 * header, rowOfEntry and entryOfRecord all follow the order of the entry's fields, and no column
 * is looked up by its name.
 */
#include "tovrin_csv.h"

#include "byte_text.h"

#include <QStringList>

namespace {

// Indexed by the value of EntryField, so the names must stand in the order of that enum.
constexpr QLatin1StringView FieldNames[EntryFieldCount] = {
    QLatin1StringView("First Name"),
    QLatin1StringView("Last Name"),
    QLatin1StringView("Address Line 1"),
    QLatin1StringView("Address Line 2"),
    QLatin1StringView("City"),
    QLatin1StringView("State"),
    QLatin1StringView("Zip"),
    QLatin1StringView("Phone"),
    QLatin1StringView("Fax"),
    QLatin1StringView("E-mail"),
    QLatin1StringView("Notes"),
};

} // namespace

namespace TovrinCsv {

QLatin1StringView fieldName(EntryField field) { return FieldNames[int(field)]; }

QByteArray header()
{
    QByteArray header;
    for (const QLatin1StringView name : FieldNames)
        header.append(name.data(), name.size()).append(',');
    header.chop(1);
    return header.append("\r\n");
}

QByteArray rowOfEntry(const Entry &entry)
{
    QByteArray row;
    for (std::size_t k = 0; k < entry.fields.size(); ++k) {
        if (k > 0)
            row.append(',');
        const QByteArray bytes = bytesFromText(entry.fields[k]);
        const bool quote = bytes.contains(',') || bytes.contains('"') || bytes.contains('\r')
            || bytes.contains('\n');
        if (quote) {
            // replace works in place, hence the copy. A field holding 5" pipe is written as "5""
            // pipe".
            QByteArray doubled = bytes;
            row.append('"').append(doubled.replace('"', "\"\"")).append('"');
        } else {
            row.append(bytes);
        }
    }
    return row.append("\r\n");
}

std::optional<Entry> entryOfRecord(const CsvRecord &record)
{
    Entry entry;
    if (record.fields.size() != qsizetype(entry.fields.size()))
        return std::nullopt;
    for (std::size_t k = 0; k < entry.fields.size(); ++k)
        entry.fields[k] = textFromBytes(record.fields[qsizetype(k)]);
    QString &notes = entry[EntryField::Notes];
    // The order matters: CR LF shrinks to LF first, or its CR and LF would end up as two breaks.
    // With single LFs left, the last step can widen each one.
    notes.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
        .replace(u'\r', u'\n')
        .replace(u'\n', QStringLiteral("\r\n"));
    return entry;
}

} // namespace TovrinCsv
