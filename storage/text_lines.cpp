#include "text_lines.h"

#include "byte_text.h"

#include <cstdint>
#include <cstring>

namespace {

// Whether one of the eight bytes at `p` is below 14, as CR and LF are.
inline bool mayHoldBreak(const char *p)
{
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    return ((word - ones * 14) & ~word & (ones * 0x80)) != 0;
}

// The first CR or LF at or after `at` in p[0, size), or `size`.
qsizetype lineEnd(const char *p, qsizetype at, qsizetype size)
{
    for (;;) {
        while (at + 8 <= size && !mayHoldBreak(p + at))
            at += 8;
        const qsizetype stop = at + 8 < size ? at + 8 : size;
        for (; at < stop; ++at) {
            if (p[at] == '\r' || p[at] == '\n')
                return at;
        }
        if (at >= size)
            return size;
    }
}

} // namespace

QList<QByteArrayView> splitLines(QByteArrayView bytes)
{
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes = bytes.first(nul);
    const char *p = bytes.data();
    const qsizetype size = bytes.size();
    QList<QByteArrayView> lines;
    qsizetype at = 0;
    while (at < size) {
        const qsizetype end = lineEnd(p, at, size);
        lines.append(bytes.sliced(at, end - at));
        at = end;
        if (at < size && p[at] == '\r')
            ++at;
        if (at < size && p[at] == '\n')
            ++at;
    }
    return lines;
}

QStringList textLines(QByteArrayView bytes)
{
    const QList<QByteArrayView> raw = splitLines(bytes);
    QStringList lines;
    lines.reserve(raw.size());
    for (QByteArrayView line : raw)
        lines.append(textFromBytes(line));
    return lines;
}

QByteArray bytesOfLines(const QStringList &lines)
{
    qsizetype size = 0;
    for (const QString &line : lines)
        size += encodedSize(line) + 2;
    QByteArray bytes(size, Qt::Uninitialized);
    char *out = bytes.data();
    for (const QString &line : lines) {
        out = encodeText(line, out);
        *out++ = '\r';
        *out++ = '\n';
    }
    return bytes;
}
