/*
 * Makes text from files printable by escaping and shortening it, and writes lines to a stream as
 * UTF-8.
 */
#include "report.h"

namespace Report {

QString shown(const QString &text)
{
    constexpr qsizetype Longest = 120;
    QString out;
    qsizetype i = 0;
    // The limit counts output, where an escape takes four characters.
    for (; i < text.size() && out.size() < Longest; ++i) {
        // A low surrogate without its high half is shown as a byte: U+DCE9 becomes \xe9.
        const char16_t c = text[i].unicode();
        if (c < 0x20 || c == 0x7F)
            out += QStringLiteral("\\x%1").arg(int(c), 2, 16, QChar(u'0'));
        else if (c >= 0xDC80 && c <= 0xDCFF && (i == 0 || !text[i - 1].isHighSurrogate()))
            out += QStringLiteral("\\x%1").arg(int(c - 0xDC00), 2, 16, QChar(u'0'));
        else
            out += text[i];
    }
    if (i < text.size())
        out += QStringLiteral("...");
    return out;
}

void line(std::FILE *stream, const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
}

} // namespace Report
