#include "charset.h"

#include <QStringDecoder>
#include <cerrno>
#include <iconv.h>

namespace {

CharsetDecoding decodeUtf8(QByteArrayView bytes, QString &text)
{
    // A byte-order mark inside a value is part of the text, not a signature to drop.
    QStringDecoder decoder(QStringDecoder::Utf8,
        QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    text = decoder(bytes);
    return decoder.hasError() ? CharsetDecoding::InvalidText : CharsetDecoding::Done;
}

bool isUtf8Name(QByteArrayView charset)
{
    return charset.isEmpty() || charset.compare("UTF-8", Qt::CaseInsensitive) == 0
        || charset.compare("UTF8", Qt::CaseInsensitive) == 0;
}

// Character set names are letters, digits and a little punctuation; anything else is not handed
// to iconv at all.
bool isPlainName(QByteArrayView charset)
{
    if (charset.size() > 64)
        return false;
    for (const char c : charset) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')
            || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == ':' || c == '+';
        if (!plain)
            return false;
    }
    return true;
}

class Converter
{
public:
    explicit Converter(const QByteArray &from)
        : m_cd(iconv_open("UTF-8", from.constData()))
    {
    }
    ~Converter()
    {
        if (isOpen())
            iconv_close(m_cd);
    }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    bool isOpen() const { return m_cd != iconv_t(-1); }
    iconv_t handle() const { return m_cd; }

private:
    iconv_t m_cd;
};

} // namespace

CharsetDecoding decodeCharset(QByteArrayView bytes, QByteArrayView charset, QString &text)
{
    if (isUtf8Name(charset))
        return decodeUtf8(bytes, text);
    if (!isPlainName(charset))
        return CharsetDecoding::UnknownCharset;
    const Converter converter(charset.toByteArray());
    if (!converter.isOpen())
        return CharsetDecoding::UnknownCharset;
    // No character takes more than four bytes of UTF-8, nor a byte of input more than one character
    // in the character sets vCards use; the loop grows the buffer for any that would.
    QByteArray out(bytes.size() * 4 + 16, Qt::Uninitialized);
    char *in = const_cast<char *>(bytes.data());
    std::size_t inLeft = std::size_t(bytes.size());
    std::size_t used = 0;
    for (;;) {
        char *to = out.data() + used;
        std::size_t outLeft = std::size_t(out.size()) - used;
        const std::size_t done = iconv(converter.handle(), &in, &inLeft, &to, &outLeft);
        used = std::size_t(to - out.data());
        if (done != std::size_t(-1))
            break;
        if (errno != E2BIG)
            return CharsetDecoding::InvalidText;
        out.resize(out.size() * 2);
    }
    // Flush any shift state.
    {
        char *to = out.data() + used;
        std::size_t outLeft = std::size_t(out.size()) - used;
        if (iconv(converter.handle(), nullptr, nullptr, &to, &outLeft) == std::size_t(-1))
            return CharsetDecoding::InvalidText;
        used = std::size_t(to - out.data());
    }
    out.truncate(qsizetype(used));
    return decodeUtf8(out, text);
}

bool isValidUtf8(QByteArrayView bytes)
{
    QString ignored;
    return decodeUtf8(bytes, ignored) == CharsetDecoding::Done;
}

QString fromWindows1252(QByteArrayView bytes)
{
    // 0x80 to 0x9F; the rest of the code page is Latin-1.
    static constexpr char16_t High[32] = { 0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020,
        0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018,
        0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153,
        0x009D, 0x017E, 0x0178 };
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char c : bytes) {
        const uchar b = uchar(c);
        *out++ = QChar(b >= 0x80 && b < 0xA0 ? High[b - 0x80] : char16_t(b));
    }
    return text;
}
