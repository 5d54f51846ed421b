#include "byte_text.h"

#include <cstdint>
#include <cstring>

namespace {

// Bytes 0x80 to 0xFF, the only ones that can be invalid, map to U+DC80 to U+DCFF.
constexpr char16_t EscapeBase = 0xDC00;

// Length of the valid UTF-8 sequence starting at `at`, or 0 when the byte there does not start
// one. Overlong forms, surrogates and code points above U+10FFFF are not valid.
inline qsizetype validSequenceLength(
    const unsigned char *p, qsizetype size, qsizetype at, char32_t &cp)
{
    const unsigned char lead = p[at];
    qsizetype length;
    char32_t min;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
        min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
        min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (at + length > size)
        return 0;
    for (qsizetype i = 1; i < length; ++i) {
        const unsigned char c = p[at + i];
        if ((c & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return length;
}

// Decodes the byte or sequence at `at` into one or two units (`second` is 0 for one) and
// returns how many bytes it took.
inline qsizetype decodeOne(
    const unsigned char *p, qsizetype size, qsizetype at, char16_t &first, char16_t &second)
{
    second = 0;
    const unsigned char lead = p[at];
    if (lead < 0x80) {
        first = lead;
        return 1;
    }
    // Two-byte sequences (Latin letters with accents) are the common case after ASCII.
    if (lead >= 0xC2 && lead <= 0xDF && at + 1 < size && (p[at + 1] & 0xC0) == 0x80) {
        first = char16_t(((lead & 0x1F) << 6) | (p[at + 1] & 0x3F));
        return 2;
    }
    char32_t cp;
    const qsizetype length = validSequenceLength(p, size, at, cp);
    if (length == 0) {
        first = char16_t(EscapeBase + lead);
        return 1;
    }
    if (cp < 0x10000) {
        first = char16_t(cp);
    } else {
        first = QChar::highSurrogate(cp);
        second = QChar::lowSurrogate(cp);
    }
    return length;
}

inline char *putUtf8(char *out, char32_t cp)
{
    if (cp < 0x80) {
        *out++ = char(cp);
    } else if (cp < 0x800) {
        *out++ = char(0xC0 | (cp >> 6));
        *out++ = char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = char(0xE0 | (cp >> 12));
        *out++ = char(0x80 | ((cp >> 6) & 0x3F));
        *out++ = char(0x80 | (cp & 0x3F));
    } else {
        *out++ = char(0xF0 | (cp >> 18));
        *out++ = char(0x80 | ((cp >> 12) & 0x3F));
        *out++ = char(0x80 | ((cp >> 6) & 0x3F));
        *out++ = char(0x80 | (cp & 0x3F));
    }
    return out;
}

} // namespace

qsizetype decodeBytes(QByteArrayView bytes, char16_t *out)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype size = bytes.size();
    char16_t *const begin = out;
    qsizetype at = 0;
    while (at < size) {
        // Plain ASCII is the common case; take it without decoding.
        if (p[at] < 0x80) {
            *out++ = p[at++];
            continue;
        }
        char16_t first, second;
        at += decodeOne(p, size, at, first, second);
        *out++ = first;
        if (second)
            *out++ = second;
    }
    return out - begin;
}

QString textFromBytes(QByteArrayView bytes)
{
    // Every byte gives at most one unit: a four-byte sequence gives two.
    QString text(bytes.size(), Qt::Uninitialized);
    text.truncate(decodeBytes(bytes, reinterpret_cast<char16_t *>(text.data())));
    return text;
}

// Whether the four units at `s` are all ASCII.
inline bool fourAscii(const char16_t *s)
{
    std::uint64_t word;
    std::memcpy(&word, s, sizeof word);
    return (word & 0xFF80FF80FF80FF80ull) == 0;
}

qsizetype encodedSize(QStringView text)
{
    const char16_t *s = text.utf16();
    const qsizetype size = text.size();
    // ASCII, the common case, four units at a time.
    qsizetype ascii = 0;
    while (ascii + 4 <= size && fourAscii(s + ascii))
        ascii += 4;
    if (ascii == size)
        return size;
    // One byte per unit below 0x80, two below 0x800, three above; surrogates are rare and
    // counted again one by one.
    qsizetype bytes = size;
    bool surrogates = false;
    for (qsizetype i = ascii; i < size; ++i) {
        const char16_t u = s[i];
        bytes += (u >= 0x80) + (u >= 0x800);
        surrogates |= (u & 0xF800) == 0xD800;
    }
    if (!surrogates)
        return bytes;
    bytes = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t u = s[i];
        if (u < 0x80) {
            bytes += 1;
        } else if (QChar::isHighSurrogate(u) && i + 1 < size && QChar::isLowSurrogate(s[i + 1])) {
            bytes += 4;
            ++i;
        } else if (u >= EscapeBase + 0x80 && u <= EscapeBase + 0xFF) {
            bytes += 1;
        } else if (QChar::isSurrogate(u) || u >= 0x800) {
            bytes += 3;
        } else {
            bytes += 2;
        }
    }
    return bytes;
}

char *encodeText(QStringView text, char *out)
{
    const char16_t *s = text.utf16();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        while (i + 4 <= size && fourAscii(s + i)) {
            out[0] = char(s[i]);
            out[1] = char(s[i + 1]);
            out[2] = char(s[i + 2]);
            out[3] = char(s[i + 3]);
            out += 4;
            i += 4;
        }
        if (i == size)
            break;
        const char16_t u = s[i];
        if (u < 0x80) {
            *out++ = char(u);
        } else if (u < 0x800) {
            *out++ = char(0xC0 | (u >> 6));
            *out++ = char(0x80 | (u & 0x3F));
        } else if (QChar::isHighSurrogate(u) && i + 1 < size && QChar::isLowSurrogate(s[i + 1])) {
            out = putUtf8(out, QChar::surrogateToUcs4(u, s[i + 1]));
            ++i;
        } else if (u >= EscapeBase + 0x80 && u <= EscapeBase + 0xFF) {
            *out++ = char(u - EscapeBase);
        } else if (QChar::isSurrogate(u)) {
            // A lone surrogate that no decoding produced has no bytes of its own.
            out = putUtf8(out, 0xFFFD);
        } else {
            out = putUtf8(out, u);
        }
    }
    return out;
}

QByteArray bytesFromText(QStringView text)
{
    QByteArray out(encodedSize(text), Qt::Uninitialized);
    encodeText(text, out.data());
    return out;
}
