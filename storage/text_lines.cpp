#include "text_lines.h"

#include "byte_text.h"

#include <algorithm>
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

} // namespace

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

QList<QByteArrayView> splitLines(QByteArrayView bytes)
{
    // A byte-order mark, which some editors write first, is a signature, not text.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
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
    // A first line that itself begins with U+FEFF is written after a byte-order mark: read
    // again, the mark is skipped and the line keeps its own.
    const bool mark = !lines.isEmpty() && lines[0].startsWith(QChar(0xFEFF));
    // Room for the most the lines can take, three bytes a unit and the break, which their sizes
    // tell without reading the texts: each text is then read once.
    qsizetype room = mark ? 3 : 0;
    for (const QString &line : lines)
        room += 3 * line.size() + 2;
    QByteArray bytes(room, Qt::Uninitialized);
    char *out = bytes.data();
    if (mark)
        out = std::copy_n("\xEF\xBB\xBF", 3, out);
    for (const QString &line : lines) {
        out = encodeText(line, out);
        *out++ = '\r';
        *out++ = '\n';
    }
    bytes.truncate(out - bytes.data());
    return bytes;
}
