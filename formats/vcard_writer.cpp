/*
 * Writes one entry as a vCard 3.0: the lines are collected as text, each value escaped on its own,
 * and only at the end encoded and folded. N, FN and UID are written even when the names are empty,
 * while the address and the other fields appear only when they hold something. The UID comes from
 * `listedAs`, which the shorter overload sets to the entry's own name.
 */
#include "vcard_writer.h"

#include "card_uid.h"
#include "vcard_value.h"

#include <QStringList>

using VCardValue::escaped;

QByteArray vCardOfEntry(const Entry &entry) { return vCardOfEntry(entry, entry.name()); }

QByteArray vCardOfEntry(const Entry &entry, const EntryName &listedAs)
{
    const auto field = [&entry](EntryField f) { return escaped(entry[f]); };
    QStringList lines;
    lines << QStringLiteral("BEGIN:VCARD") << QStringLiteral("VERSION:3.0");
    const QString first = entry[EntryField::FirstName], last = entry[EntryField::LastName];
    lines << QStringLiteral("N:%1;%2;;;")
                 .arg(field(EntryField::LastName), field(EntryField::FirstName));
    QStringList full;
    for (const QString &name : { first, last }) {
        if (!name.isEmpty())
            full.append(name);
    }
    // Joined from the raw names and escaped once; joining the results of `field` would escape them
    // twice.
    lines << QStringLiteral("FN:") + escaped(full.join(u' '));
    lines << QStringLiteral("UID:") + cardUid(listedAs);
    const QString line1 = field(EntryField::AddressLine1), line2 = field(EntryField::AddressLine2);
    const QString city = field(EntryField::City), state = field(EntryField::State);
    const QString zip = field(EntryField::Zip);
    if (!(line1 + line2 + city + state + zip).isEmpty()) {
        // This "\n" is added after escaping, as escaping would double its backslash.
        const QString street = line2.isEmpty() ? line1 : line1 + QStringLiteral("\\n") + line2;
        lines << QStringLiteral("ADR:;;%1;%2;%3;%4;").arg(street, city, state, zip);
    }
    const auto optional = [&](const QString &head, EntryField f) {
        if (!entry[f].isEmpty())
            lines << head + field(f);
    };
    optional(QStringLiteral("TEL;TYPE=voice:"), EntryField::Phone);
    optional(QStringLiteral("TEL;TYPE=fax:"), EntryField::Fax);
    optional(QStringLiteral("EMAIL:"), EntryField::Email);
    optional(QStringLiteral("NOTE:"), EntryField::Notes);
    lines << QStringLiteral("END:VCARD");
    QByteArray out;
    for (const QString &line : lines)
        out.append(VCardValue::foldedLine(line.toUtf8()));
    return out;
}
