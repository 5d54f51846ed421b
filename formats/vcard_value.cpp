/*
 * Converts text to and from the forms it takes inside a vCard value, and folds finished lines.
 * Reading a structured value splits it first and unescapes each part afterwards, as components
 * does, because unescaping first would make escaped and real separators look alike. For
 * quoted-printable the order of writing is text, bytes, quotedPrintable, then foldedLine with
 * SoftBreak, which counts on "=" starting an "=XX".
 */
#include "vcard_value.h"

namespace VCardValue {

QString unescaped(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // One pass from left to right, each escape consumed whole: two backslashes and an "n" give
        // one backslash and an "n", not a line break. A backslash at the very end is kept.
        if (c == u'\\' && i + 1 < text.size()) {
            const QChar next = text[i + 1];
            if (next == u'n' || next == u'N') {
                out.append(u'\n');
                ++i;
                continue;
            }
            if (next == u'\\' || next == u';' || next == u',' || next == u':') {
                out.append(next);
                ++i;
                continue;
            }
        }
        out.append(c);
    }
    return out;
}

QString escaped(const QString &text, Escapes escapes)
{
    const bool full = escapes == Escapes::Full;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            out.append(full ? QStringLiteral("\\n") : QStringLiteral("\r\n"));
        } else if (c == u';' || (full && (c == u'\\' || c == u','))) {
            out.append(u'\\');
            out.append(c);
        } else if (c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF
            && (i == 0 || !text[i - 1].isHighSurrogate())) {
            // Not the second half of a character beyond U+FFFF.
            out.append(QChar(QChar::ReplacementCharacter));
        } else {
            out.append(c);
        }
    }
    return out;
}

QList<QStringView> rawParts(QStringView text, QChar separator, qsizetype count)
{
    QList<QStringView> parts;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\\') {
            // Skips whatever follows the backslash, so "a\;b;c" splits into "a\;b" and "c". The
            // parts are views into `text`, which has to outlive them.
            ++i;
        } else if (text[i] == separator) {
            parts.append(text.sliced(start, i - start));
            start = i + 1;
        }
    }
    parts.append(text.sliced(start));
    while (parts.size() < count)
        parts.append(QStringView());
    return parts;
}

QStringList components(QStringView text, qsizetype count)
{
    QStringList parts;
    for (const QStringView part : rawParts(text, u';', count))
        parts.append(unescaped(part));
    return parts;
}

QByteArray quotedPrintable(QByteArrayView bytes)
{
    QByteArray encoded;
    encoded.reserve(bytes.size());
    for (const char c : bytes) {
        // The casts matter where char is signed: é is the bytes C3 A9, which would be negative
        // there, and has to come out as "=C3=A9".
        if (uchar(c) >= 0x20 && uchar(c) < 0x7F && c != '=')
            encoded += c;
        else
            encoded += '=' + QByteArray::number(uchar(c), 16).rightJustified(2, '0').toUpper();
    }
    return encoded;
}

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

QByteArray fromQuotedPrintable(QByteArrayView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, so a final "=4" is copied unchanged.
        if (text[i] == '=' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0
            && hexDigit(text[i + 2]) >= 0) {
            bytes.append(char(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2])));
            i += 2;
        } else {
            bytes.append(text[i]);
        }
    }
    return bytes;
}

QByteArray foldedLine(QByteArrayView line, Folding folding)
{
    constexpr qsizetype Width = 75;
    const bool soft = folding == Folding::SoftBreak;
    QByteArray out;
    // Three octets for each break and two for the last CR LF: 150 ASCII octets take two breaks,
    // 150 + 6 + 2 = 158.
    out.reserve(line.size() + line.size() / (Width - 1) * 3 + 2);
    qsizetype at = 0;
    // A soft break takes one octet of its line for the "="; a fold takes one of the next line for
    // the space.
    qsizetype room = soft ? Width - 1 : Width;
    while (line.size() - at > room) {
        qsizetype cut = at + room;
        // Always at least one octet a line, so that bytes that are no UTF-8 still end.
        while (cut > at + 1 && (uchar(line[cut]) & 0xC0) == 0x80)
            --cut;
        if (soft) {
            // A cut just after "=" or after "=X" moves back to before the "="; the bound keeps
            // line[cut - 2] within this line.
            while (cut > at + 2 && (line[cut - 1] == '=' || line[cut - 2] == '='))
                --cut;
        }
        out.append(line.sliced(at, cut - at));
        out.append(soft ? "=\r\n" : "\r\n ");
        at = cut;
        room = Width - 1;
    }
    out.append(line.sliced(at));
    out.append("\r\n");
    return out;
}

} // namespace VCardValue
