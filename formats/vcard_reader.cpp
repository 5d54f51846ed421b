/*
 * Turns a byte stream, cut at arbitrary points, into vCards. feed finds the line breaks and joins
 * continued lines, append gathers one logical line in m_line, startValue reads its head once the
 * colon arrives, and endLine acts on the finished line: BEGIN opens m_card, END hands it to
 * m_take, other properties go through takeProperty. The state between bytes lives in members, so a
 * piece may end even between CR and LF. finish must follow the last feed, since a line is closed
 * only when the byte after its break is seen. A faulty card is still handed over, carrying its
 * fault.
 */
#include "vcard_reader.h"

#include "charset.h"
#include "read_all.h"
#include "text_lines.h"
#include "vcard_value.h"

#include <algorithm>
#include <utility>

namespace {

// A head (the part before the colon) longer than this is no property: the line is ignored rather
// than held, so a file of one endless line without a colon costs no memory.
constexpr qsizetype HeadLimit = 64 * 1024;

bool equalsIgnoringCase(QByteArrayView a, const char *b)
{
    return a.compare(QByteArrayView(b), Qt::CaseInsensitive) == 0;
}

QByteArrayView unquoted(QByteArrayView value)
{
    value = value.trimmed();
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.sliced(1, value.size() - 2);
    return value;
}

// Splits at `separator` outside double quotes.
QList<QByteArrayView> splitOutsideQuotes(QByteArrayView text, char separator)
{
    QList<QByteArrayView> parts;
    bool quoted = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '"')
            quoted = !quoted;
        else if (text[i] == separator && !quoted) {
            parts.append(text.sliced(start, i - start));
            start = i + 1;
        }
    }
    // The rest is added even when empty, so there is at least one part, which startValue relies on
    // for parts.front().
    parts.append(text.sliced(start));
    return parts;
}

// A name from the file as a message may show it: printable ASCII, at most 64 characters.
QString printable(QByteArrayView name)
{
    QString shown;
    // Holds whether char is signed or not: a byte from 0x80 up is either negative or above 0x7E,
    // and becomes "?" both ways.
    for (const char c : name.first(std::min<qsizetype>(name.size(), 64)))
        shown.append(c >= 0x20 && c < 0x7F ? QChar(c) : QChar(u'?'));
    return shown;
}

} // namespace

VCardReader::VCardReader(Take take)
    : m_take(std::move(take))
{
}

void VCardReader::feed(QByteArrayView bytes)
{
    const char *p = bytes.data();
    const qsizetype size = bytes.size();
    qsizetype at = 0;
    while (at < size) {
        // The CR may have been the last byte of a piece, so its LF is looked for only now. The
        // line was counted at the CR, so CR LF counts once.
        if (m_break == Break::AfterCr) {
            if (p[at] == '\n')
                ++at;
            m_break = Break::After;
            continue;
        }
        if (m_break == Break::After) {
            m_break = Break::None;
            // A soft line break joins the next line as it is; a space or a tab folds it.
            if (m_quotedPrintable && m_last == '=') {
                if (!m_discard)
                    m_line.chop(1);
                // Without this, an empty next line would seem to end in "=" again and a second
                // byte would be chopped.
                m_last = 0;
                continue;
            }
            // Only one blank is dropped: "ab", a break, two spaces and "cd" give "ab cd".
            if (p[at] == ' ' || p[at] == '\t') {
                ++at;
                continue;
            }
            // p[at] is not consumed: it is the first byte of the next line and is taken in the
            // next round.
            endLine();
            continue;
        }
        const qsizetype end = lineEnd(p, at, size);
        append(p + at, end - at);
        at = end;
        if (at < size) {
            m_break = p[at] == '\r' ? Break::AfterCr : Break::After;
            ++m_lineNumber;
            ++at;
        }
    }
}

void VCardReader::finish()
{
    // Comes before endLine, which resets both members tested here. As fail keeps the first fault,
    // the missing END:VCARD below does not replace this one.
    if (m_quotedPrintable && m_last == '=')
        fail(QStringLiteral("ends inside a quoted-printable soft line break"));
    // A last line without a break still counts, so a file may stop right after END:VCARD.
    if (m_break != Break::None || !m_line.isEmpty() || m_headEnd >= 0)
        endLine();
    m_break = Break::None;
    if (m_inCard) {
        fail(QStringLiteral("is not ended by END:VCARD"));
        m_inCard = false;
        m_take(m_card);
        m_card = VCard();
    }
}

void VCardReader::append(const char *data, qsizetype size)
{
    if (size == 0)
        return;
    // Noted even for a value that is not held, so that its soft line breaks are still recognized
    // and its next line is not read as a new property.
    m_last = data[size - 1];
    if (m_headEnd < 0) {
        if (m_discard)
            return; // an overlong head
        qsizetype k = 0;
        for (; k < size; ++k) {
            if (data[k] == '"')
                m_inQuote = !m_inQuote;
            else if (data[k] == ':' && !m_inQuote)
                break;
        }
        m_line.append(data, k);
        if (k == size) {
            // Measured only after a run of bytes without a colon, so m_line can pass the limit by
            // one run before it is dropped.
            if (m_line.size() > HeadLimit) {
                m_line.clear();
                m_discard = true;
            }
            return;
        }
        // The colon itself is not stored, so the value starts right at m_headEnd: "TEL:12" is held
        // as "TEL12" with m_headEnd 3.
        m_headEnd = m_line.size();
        startValue();
        data += k + 1;
        size -= k + 1;
    }
    if (!m_discard)
        m_line.append(data, size);
}

void VCardReader::startValue()
{
    const QList<QByteArrayView> parts
        = splitOutsideQuotes(QByteArrayView(m_line).first(m_headEnd), ';');
    QByteArrayView name = parts.front().trimmed();
    // A byte-order mark left in place would make the first BEGIN an invalid name, and its card
    // would be lost.
    if (name.startsWith("\xEF\xBB\xBF"))
        name = name.sliced(3);
    // Drops the group: "item1.TEL" becomes "TEL".
    const qsizetype dot = name.lastIndexOf('.');
    if (dot >= 0)
        name = name.sliced(dot + 1).trimmed();
    m_property = VCardProperty();
    // A name is letters, digits and hyphens; a line with any other name is no property and is
    // ignored, like a line without a colon.
    const bool named = std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
            || c == '-';
    });
    if (!named)
        name = QByteArrayView();
    m_property.name = name.toByteArray().toUpper();
    m_property.spelling = QString::fromLatin1(name);
    m_charset.clear();
    QByteArray encoding;
    for (qsizetype i = 1; i < parts.size(); ++i)
        takeParameter(parts[i].trimmed(), encoding);
    // Done after the loop so that a PREF with a number wins in either order: TYPE=pref;PREF=50
    // gives 50.
    if (m_property.pref == 0 && m_property.hasType("pref"))
        m_property.pref = 1;
    m_quotedPrintable = encoding == "QUOTED-PRINTABLE";
    const QByteArray &n = m_property.name;
    m_property.binary = encoding == "B" || encoding == "BASE64" || n == "PHOTO" || n == "LOGO"
        || n == "SOUND" || n == "KEY";
    // BEGIN and END are held even in a failed card, or it could not be closed and the next one not
    // opened.
    const bool marker = n == "BEGIN" || n == "END";
    // Outside a card, and inside one that has failed, only BEGIN and END matter.
    m_discard
        = !marker && (n.isEmpty() || m_property.binary || !m_inCard || !m_card.fault.isEmpty());
}

void VCardReader::takeParameter(QByteArrayView parameter, QByteArray &encoding)
{
    const qsizetype equals = parameter.indexOf('=');
    if (equals < 0) {
        // 2.1's bare parameters: an encoding or a type.
        const QByteArray word = parameter.toByteArray().toUpper();
        if (word == "QUOTED-PRINTABLE" || word == "BASE64" || word == "B" || word == "8BIT"
            || word == "7BIT")
            encoding = word;
        else if (!word.isEmpty())
            m_property.types.append(word.toLower());
        return;
    }
    const QByteArray key = parameter.first(equals).trimmed().toByteArray().toUpper();
    const QByteArrayView value = parameter.sliced(equals + 1);
    if (key == "TYPE") {
        for (const QByteArrayView type : splitOutsideQuotes(value, ','))
            if (!unquoted(type).isEmpty())
                m_property.types.append(unquoted(type).toByteArray().toLower());
    } else if (key == "ENCODING") {
        encoding = unquoted(value).toByteArray().toUpper();
    } else if (key == "CHARSET") {
        m_charset = unquoted(value).toByteArray();
    } else if (key == "VALUE") {
        m_property.valueType = unquoted(value).toByteArray().toLower();
    } else if (key == "PREF") {
        bool number = false;
        const int pref = unquoted(value).toInt(&number);
        // PREF=0, PREF=200 and PREF=x still mark the property as preferred, and give 1.
        m_property.pref = number && pref >= 1 && pref <= 100 ? pref : 1;
    }
}

void VCardReader::endLine()
{
    if (m_headEnd >= 0) {
        const QByteArrayView value = QByteArrayView(m_line).sliced(m_headEnd).trimmed();
        const QByteArray &name = m_property.name;
        if (name == "BEGIN" && equalsIgnoringCase(value, "VCARD")) {
            // A BEGIN inside an open card closes that card with a fault and hands it over before
            // m_card is reused.
            if (m_inCard) {
                fail(QStringLiteral("is not ended by END:VCARD"));
                m_take(m_card);
            }
            m_card = VCard();
            m_card.number = ++m_cards;
            m_card.line = m_logicalLine;
            m_inCard = true;
        } else if (name == "END" && m_inCard && equalsIgnoringCase(value, "VCARD")) {
            m_inCard = false;
            m_take(m_card);
            m_card = VCard();
        } else if (m_inCard && m_card.fault.isEmpty() && !name.isEmpty()) {
            takeProperty();
        }
    }
    resetLine();
}

void VCardReader::takeProperty()
{
    // Leaves m_property moved from; startValue assigns a new one before the next line's head is
    // read.
    VCardProperty property = std::move(m_property);
    if (!property.binary) {
        const QByteArrayView raw = QByteArrayView(m_line).sliced(m_headEnd);
        // Quoted-printable is undone first because it carries bytes, not characters: "=C3=A9"
        // becomes the two bytes C3 A9, which only together are one UTF-8 letter.
        const QByteArray bytes
            = m_quotedPrintable ? VCardValue::fromQuotedPrintable(raw) : raw.toByteArray();
        switch (decodeCharset(bytes, m_charset, property.value)) {
        case CharsetDecoding::Done:
            break;
        case CharsetDecoding::UnknownCharset:
            fail(QStringLiteral(
                "names a character set this system does not know, CHARSET=%1 (line %2)")
                     .arg(printable(m_charset), QString::number(m_logicalLine)));
            return;
        case CharsetDecoding::InvalidText:
            fail(QStringLiteral("holds text that is not valid %1 (line %2)")
                     .arg(m_charset.isEmpty() ? QStringLiteral("UTF-8") : printable(m_charset),
                         QString::number(m_logicalLine)));
            return;
        }
    }
    m_card.properties.append(std::move(property));
}

void VCardReader::fail(const QString &fault)
{
    // The first fault stays; later ones, and faults outside a card, are dropped.
    if (m_inCard && m_card.fault.isEmpty())
        m_card.fault = fault;
}

void VCardReader::resetLine()
{
    m_line.clear();
    m_headEnd = -1;
    m_inQuote = false;
    m_last = 0;
    m_discard = false;
    m_quotedPrintable = false;
    // feed has already counted the break, so this is where the next logical line begins. Folds do
    // not move it, and a fault names the line its property starts on.
    m_logicalLine = m_lineNumber;
}

QList<VCard> readVCards(QByteArrayView bytes, qsizetype piece)
{
    return readAll<VCardReader, VCard>(bytes, piece);
}
