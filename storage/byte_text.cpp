#include "byte_text.h"

namespace {

// Bytes 0x80 to 0xFF, the only ones that can be invalid, map to U+DC80 to U+DCFF.
constexpr char16_t EscapeBase = 0xDC00;

// Length of the valid UTF-8 sequence starting at `at`, or 0 when the byte there does not start
// one. Overlong forms, surrogates and code points above U+10FFFF are not valid.
qsizetype validSequenceLength(const unsigned char *p, qsizetype size, qsizetype at, char32_t &cp)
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

void appendUtf8(QByteArray &out, char32_t cp)
{
    if (cp < 0x80) {
        out.append(char(cp));
    } else if (cp < 0x800) {
        out.append(char(0xC0 | (cp >> 6)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.append(char(0xE0 | (cp >> 12)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else {
        out.append(char(0xF0 | (cp >> 18)));
        out.append(char(0x80 | ((cp >> 12) & 0x3F)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    }
}

} // namespace

QString textFromBytes(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype size = bytes.size();
    QString text;
    text.reserve(size);
    qsizetype at = 0;
    while (at < size) {
        // Plain ASCII runs are the common case; take them without decoding.
        if (p[at] < 0x80) {
            qsizetype end = at;
            while (end < size && p[end] < 0x80)
                ++end;
            text.append(QLatin1StringView(bytes.data() + at, end - at));
            at = end;
            continue;
        }
        char32_t cp;
        const qsizetype length = validSequenceLength(p, size, at, cp);
        if (length == 0) {
            text.append(QChar(char16_t(EscapeBase + p[at])));
            ++at;
        } else {
            const char32_t one[1] = { cp };
            text.append(QString::fromUcs4(one, 1));
            at += length;
        }
    }
    return text;
}

QByteArray bytesFromText(QStringView text)
{
    QByteArray out;
    out.reserve(text.size());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t u = text[i].unicode();
        if (u < 0x80) {
            out.append(char(u));
        } else if (QChar::isHighSurrogate(u) && i + 1 < size && QChar::isLowSurrogate(text[i + 1].unicode())) {
            appendUtf8(out, QChar::surrogateToUcs4(u, text[i + 1].unicode()));
            ++i;
        } else if (u >= EscapeBase + 0x80 && u <= EscapeBase + 0xFF) {
            out.append(char(u - EscapeBase));
        } else if (QChar::isSurrogate(u)) {
            // A lone surrogate that no decoding produced has no bytes of its own.
            appendUtf8(out, 0xFFFD);
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}
