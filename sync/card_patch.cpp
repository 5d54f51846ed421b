#include "card_patch.h"

#include "card_entry.h"
#include "vcard_reader.h"
#include "vcard_value.h"
#include "vcard_writer.h"

#include <QList>
#include <QStringList>

namespace {

// One content line as the card spelled it, unfolded, and what the reader makes of it.
struct Line
{
    QByteArray raw;
    QByteArray original; // its physical lines as the card wrote them, line breaks included
    bool changed = false;
    bool isProperty = false;
    VCardProperty property;
};

bool headIsQuotedPrintable(const QByteArray &line)
{
    const qsizetype colon = line.indexOf(':');
    const QByteArray head = (colon < 0 ? line : line.first(colon)).toUpper();
    return head.contains("QUOTED-PRINTABLE");
}

// A line as it came, each of its physical lines ended by CR LF as a vCard's are: a card read from
// a multigets's XML has its line breaks as lone LFs (XML makes every CR LF one), and a patch must
// not send the server a card of both kinds.
QByteArray withCrLf(const QByteArray &original)
{
    QByteArray out;
    out.reserve(original.size() + 8);
    for (qsizetype i = 0; i < original.size(); ++i) {
        const char c = original[i];
        if (c == '\r' && i + 1 < original.size() && original[i + 1] == '\n')
            continue;
        out += c == '\n' || c == '\r' ? QByteArrayView("\r\n") : QByteArrayView(&c, 1);
    }
    if (!out.endsWith("\r\n"))
        out += "\r\n";
    return out;
}

// The card's logical lines: folding (a space or a tab) and 2.1's soft line breaks undone; each
// with the text it came from.
QList<std::pair<QByteArray, QByteArray>> logicalLines(const QByteArray &card)
{
    QList<std::pair<QByteArray, QByteArray>> lines;
    qsizetype at = 0;
    while (at < card.size()) {
        qsizetype end = at;
        while (end < card.size() && card[end] != '\r' && card[end] != '\n')
            ++end;
        const QByteArray physical = card.sliced(at, end - at);
        if (end < card.size() && card[end] == '\r')
            ++end;
        if (end < card.size() && card[end] == '\n')
            ++end;
        const QByteArray original = card.sliced(at, end - at);
        at = end;
        if (!lines.isEmpty() && (physical.startsWith(' ') || physical.startsWith('\t'))) {
            lines.back().first += physical.sliced(1);
            lines.back().second += original;
        } else if (!lines.isEmpty() && lines.back().first.endsWith('=')
            && headIsQuotedPrintable(lines.back().first)) {
            lines.back().first += physical;
            lines.back().second += original;
        } else {
            lines.append({ physical, original });
        }
    }
    return lines;
}

QList<Line> parsedLines(const QByteArray &card)
{
    QList<Line> lines;
    for (const auto &[raw, original] : logicalLines(card)) {
        Line line;
        line.raw = raw;
        line.original = original;
        const QByteArray head = raw.left(raw.indexOf(':')).trimmed().toUpper();
        if (head != "BEGIN" && head != "END" && !raw.trimmed().isEmpty()) {
            const QList<VCard> one = readVCards("BEGIN:VCARD\r\n" + raw + "\r\nEND:VCARD\r\n");
            if (one.size() == 1 && one.front().properties.size() == 1) {
                line.isProperty = true;
                line.property = one.front().properties.front();
            }
        }
        lines.append(line);
    }
    return lines;
}

VCard cardOf(const QList<Line> &lines, QList<qsizetype> *lineOfProperty)
{
    VCard card;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines[i].isProperty)
            continue;
        card.properties.append(lines[i].property);
        lineOfProperty->append(i);
    }
    return card;
}

// The components of a structured value, still escaped; at least `count` of them.
QStringList rawComponents(const QString &value, qsizetype count)
{
    QStringList parts;
    for (const QStringView part : VCardValue::rawParts(value, u';', count))
        parts.append(part.toString());
    return parts;
}

class Patch
{
public:
    explicit Patch(const QByteArray &card)
        : m_lines(parsedLines(card))
    {
        m_card = cardOf(m_lines, &m_lineOf);
        for (const VCardProperty &property : m_card.properties) {
            if (property.name == "VERSION")
                m_version = property.value.trimmed();
        }
    }

    const VCard &card() const { return m_card; }
    bool is21() const { return m_version == u"2.1"; }
    bool is40() const { return m_version == u"4.0"; }

    QString escaped(const QString &text) const
    {
        // 2.1 has no escapes but "\;" in structured values; its line breaks are quoted-printable.
        return VCardValue::escaped(
            text, is21() ? VCardValue::Escapes::TwoOne : VCardValue::Escapes::Full);
    }

    // The property at `index` with `value` (escaped already), its name, group and parameters
    // kept but for the encoding, which the new value sets for itself.
    void replace(qsizetype index, const QString &value)
    {
        Line &line = m_lines[m_lineOf[index]];
        const QByteArray raw = line.raw;
        qsizetype colon = -1;
        bool quoted = false;
        for (qsizetype i = 0; i < raw.size(); ++i) {
            if (raw[i] == '"')
                quoted = !quoted;
            else if (raw[i] == ':' && !quoted) {
                colon = i;
                break;
            }
        }
        QList<QByteArray> kept;
        bool inQuote = false;
        qsizetype start = 0;
        const QByteArray head = raw.first(colon);
        QList<QByteArray> parts;
        for (qsizetype i = 0; i <= head.size(); ++i) {
            if (i < head.size() && head[i] == '"')
                inQuote = !inQuote;
            if (i == head.size() || (head[i] == ';' && !inQuote)) {
                parts.append(head.sliced(start, i - start));
                start = i + 1;
            }
        }
        for (qsizetype i = 0; i < parts.size(); ++i) {
            const QByteArray upper = parts[i].trimmed().toUpper();
            if (i > 0
                && (upper.startsWith("ENCODING=") || upper.startsWith("CHARSET=")
                    || upper == "QUOTED-PRINTABLE" || upper == "8BIT" || upper == "7BIT"))
                continue;
            kept.append(parts[i]);
        }
        line.raw = encodedLine(kept.join(';'), value);
        line.changed = true;
    }

    void remove(qsizetype index) { m_removed.append(m_lineOf[index]); }

    void add(const QByteArray &head, const QString &value)
    {
        m_added.append(encodedLine(head, value));
    }

    QByteArray bytes() const
    {
        QByteArray out;
        for (qsizetype i = 0; i < m_lines.size(); ++i) {
            if (m_removed.contains(i))
                continue;
            const QByteArray &raw = m_lines[i].raw;
            if (raw.trimmed().toUpper() == "END:VCARD")
                for (const QByteArray &added : m_added)
                    out += folded(added);
            if (m_lines[i].changed)
                out += folded(raw);
            else
                out += withCrLf(m_lines[i].original);
        }
        return out;
    }

private:
    QByteArray encodedLine(const QByteArray &head, const QString &value) const
    {
        const QByteArray utf8 = value.toUtf8();
        bool plain = true;
        for (const char c : utf8)
            plain = plain && uchar(c) >= 0x20 && uchar(c) < 0x7F;
        if (!is21() || plain)
            return head + ':' + utf8;
        return head
            + ";ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:" + VCardValue::quotedPrintable(utf8);
    }

    static QByteArray folded(const QByteArray &line)
    {
        return VCardValue::foldedLine(line,
            headIsQuotedPrintable(line) ? VCardValue::Folding::SoftBreak
                                        : VCardValue::Folding::Space);
    }

    QList<Line> m_lines;
    QList<qsizetype> m_lineOf;
    QList<qsizetype> m_removed;
    QList<QByteArray> m_added;
    VCard m_card;
    QString m_version;
};

QString joinedName(const QString &first, const QString &last)
{
    QStringList parts;
    for (const QString &part : { first, last }) {
        if (!part.isEmpty())
            parts.append(part);
    }
    return parts.join(u' ');
}

// A card being patched: its properties as the fields see them, and the fields it is to hold.
struct Patching
{
    Patching(Patch &patch, const Entry &fields)
        : patch(patch)
        , card(patch.card())
        , sources(fieldSourcesOf(card))
    {
        const CardEntry mapped = entryFromCard(card, CardNotes::NoteOnly);
        now = mapped.entry;
        // The lines that restate the card's own properties stay out of its NOTE: the card
        // holds them already, as the properties themselves.
        wanted = fields;
        wanted[EntryField::Notes]
            = notesLessPropertyLines(fields[EntryField::Notes], mapped.propertyLines);
    }

    bool changed(std::initializer_list<EntryField> which) const
    {
        for (const EntryField f : which) {
            if (now[f] != wanted[f])
                return true;
        }
        return false;
    }
    QString value(EntryField f) const { return patch.escaped(wanted[f]); }

    Patch &patch;
    const VCard &card;
    const CardFieldSources sources;
    Entry now; // the fields the card holds
    Entry wanted; // the fields it is to hold
};

void patchName(Patching &p)
{
    if (!p.changed({ EntryField::FirstName, EntryField::LastName }))
        return;
    const QList<VCardProperty> &all = p.card.properties;
    if (p.sources.n) {
        QStringList parts = rawComponents(all[*p.sources.n].value, 5);
        parts[0] = p.value(EntryField::LastName);
        parts[1] = p.value(EntryField::FirstName);
        p.patch.replace(*p.sources.n, parts.join(u';'));
    } else {
        p.patch.add("N",
            p.value(EntryField::LastName) + u';' + p.value(EntryField::FirstName)
                + QStringLiteral(";;;"));
    }
    // FN follows the name only where it was the name: a full name of its own is kept.
    const QString oldFull = joinedName(p.now[EntryField::FirstName], p.now[EntryField::LastName]);
    const QString newFull = p.patch.escaped(
        joinedName(p.wanted[EntryField::FirstName], p.wanted[EntryField::LastName]));
    if (!p.sources.fn)
        p.patch.add("FN", newFull);
    else if (all[*p.sources.fn].value.trimmed() == p.patch.escaped(oldFull)
        || all[*p.sources.fn].value.trimmed().isEmpty())
        p.patch.replace(*p.sources.fn, newFull);
}

void patchAddress(Patching &p)
{
    if (!p.changed({ EntryField::AddressLine1, EntryField::AddressLine2, EntryField::City,
            EntryField::State, EntryField::Zip }))
        return;
    const Entry &fields = p.wanted;
    const QString line1 = p.value(EntryField::AddressLine1),
                  line2 = p.value(EntryField::AddressLine2);
    const QString street
        = line2.isEmpty() ? line1 : line1 + p.patch.escaped(QStringLiteral("\n")) + line2;
    // The country has no field: it stays as the card has it.
    const std::optional<qsizetype> source = p.sources.address;
    const QString country
        = source ? rawComponents(p.card.properties[*source].value, 7)[6] : QString();
    const QString address = QStringLiteral(";;%1;%2;%3;%4;%5")
                                .arg(street, p.value(EntryField::City), p.value(EntryField::State),
                                    p.value(EntryField::Zip), country);
    const bool empty = (street + fields[EntryField::City] + fields[EntryField::State]
        + fields[EntryField::Zip] + country)
                           .isEmpty();
    if (source && empty)
        p.patch.remove(*source);
    else if (source)
        p.patch.replace(*source, address);
    else if (!empty)
        p.patch.add("ADR", address);
}

// A field that one property holds whole: the phone, the fax, the e-mail, the notes.
void patchSingle(Patching &p, EntryField f, std::optional<qsizetype> source, const QByteArray &head)
{
    if (!p.changed({ f }))
        return;
    if (source && p.wanted[f].isEmpty()) {
        p.patch.remove(*source);
        return;
    }
    QString text = p.value(f);
    if (source) {
        // A number written as a tel: URI stays one.
        if (p.card.properties[*source].value.trimmed().startsWith(
                QStringLiteral("tel:"), Qt::CaseInsensitive))
            text = QStringLiteral("tel:") + text;
        p.patch.replace(*source, text);
    } else if (!p.wanted[f].isEmpty()) {
        p.patch.add(head, text);
    }
}

} // namespace

ServerCard readServerCard(const QByteArray &bytes)
{
    ServerCard server;
    const QList<VCard> cards = readVCards(bytes);
    if (cards.size() != 1) {
        server.skip = cards.isEmpty() ? QStringLiteral("the server's card holds no vCard")
                                      : QStringLiteral("the server's card holds several vCards");
        return server;
    }
    const VCard &card = cards.front();
    if (!card.fault.isEmpty()) {
        server.skip = QStringLiteral("the card cannot be read: it ") + card.fault;
        return server;
    }
    for (const VCardProperty &property : card.properties) {
        if (property.name == "UID")
            server.uid = property.value.trimmed();
        if ((property.name == "KIND" || property.name == "X-ADDRESSBOOKSERVER-KIND")
            && property.value.trimmed().compare(QStringLiteral("group"), Qt::CaseInsensitive) == 0)
            server.skip = QStringLiteral("a group card");
    }
    if (!server.skip.isEmpty())
        return server;
    const CardEntry mapped = entryFromCard(card, CardNotes::NoteOnly);
    if (mapped.empty)
        server.skip = QStringLiteral("the card has no name, organization, e-mail or phone");
    server.entry = mapped.entry;
    server.propertyLines = mapped.propertyLines;
    return server;
}

QByteArray patchedCard(const QByteArray &bytes, const Entry &fields)
{
    Patch patch(bytes);
    Patching patching(patch, fields);
    patchName(patching);
    patchAddress(patching);
    const QByteArray tel = patch.is40() ? "TEL;VALUE=text;TYPE=" : "TEL;TYPE=";
    const CardFieldSources &sources = patching.sources;
    patchSingle(patching, EntryField::Phone, sources.phone, tel + "voice");
    patchSingle(patching, EntryField::Fax, sources.fax, tel + "fax");
    patchSingle(patching, EntryField::Email, sources.email, "EMAIL");
    patchSingle(patching, EntryField::Notes, sources.note, "NOTE");
    return patch.bytes();
}

QByteArray newCard(const Entry &entry, const QString &uid)
{
    // Export's card carries the UID the name gives; a sync may have had to choose another.
    QByteArray card = vCardOfEntry(entry);
    const qsizetype start = card.indexOf("\r\nUID:") + 2;
    const qsizetype end = card.indexOf("\r\n", start);
    return card.replace(start, end - start, "UID:" + uid.toUtf8());
}
