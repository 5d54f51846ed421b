#include "vcard_writer.h"

#include "card_uid.h"

#include <QStringList>

namespace {

QString escaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\\' || c == u';' || c == u',') {
            out.append(u'\\');
            out.append(c);
        } else if (c == u'\r' || c == u'\n') {
            out.append(QStringLiteral("\\n"));
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else if (c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF
            && (i == 0 || !text[i - 1].isHighSurrogate())) {
            // A byte the codec kept from a file that was not UTF-8 (a lone low surrogate, not
            // the second half of a character beyond U+FFFF).
            out.append(QChar(QChar::ReplacementCharacter));
        } else {
            out.append(c);
        }
    }
    return out;
}

// Folds a content line at 75 octets, never inside a UTF-8 sequence; each further line starts
// with a space.
void appendFolded(QByteArray &out, const QByteArray &line)
{
    constexpr qsizetype Width = 75;
    qsizetype at = 0;
    qsizetype room = Width;
    while (line.size() - at > room) {
        qsizetype cut = at + room;
        while (cut > at && (uchar(line[cut]) & 0xC0) == 0x80)
            --cut;
        out.append(line.constData() + at, cut - at);
        out.append("\r\n ");
        at = cut;
        room = Width - 1;
    }
    out.append(line.constData() + at, line.size() - at);
    out.append("\r\n");
}

} // namespace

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
    lines << QStringLiteral("FN:") + escaped(full.join(u' '));
    lines << QStringLiteral("UID:") + cardUid(listedAs);
    const QString line1 = field(EntryField::AddressLine1), line2 = field(EntryField::AddressLine2);
    const QString city = field(EntryField::City), state = field(EntryField::State);
    const QString zip = field(EntryField::Zip);
    if (!(line1 + line2 + city + state + zip).isEmpty()) {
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
        appendFolded(out, line.toUtf8());
    return out;
}
