#include "text_lines.h"

#include "byte_text.h"
#include "in_slices.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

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
    // Each line is read once: the time goes into reaching the texts, spread over the memory, not
    // into encoding them. So every slice of a long list, side by side (a few threads are enough),
    // is encoded into room for the most its lines can take, three bytes a unit and the break,
    // which their sizes tell without reading the texts; the slices are then put together.
    constexpr qsizetype Threads = 4;
    std::mutex mutex;
    std::vector<std::pair<qsizetype, QByteArray>> slices;
    inSlices(lines.size(), Threads, [&](qsizetype first, qsizetype last) {
        qsizetype room = 0;
        for (qsizetype k = first; k < last; ++k)
            room += 3 * lines[k].size() + 2;
        QByteArray slice(room, Qt::Uninitialized);
        char *out = slice.data();
        for (qsizetype k = first; k < last; ++k) {
            out = encodeText(lines[k], out);
            *out++ = '\r';
            *out++ = '\n';
        }
        slice.truncate(out - slice.data());
        const std::lock_guard lock(mutex);
        slices.emplace_back(first, std::move(slice));
    });
    std::sort(slices.begin(), slices.end(),
        [](const auto &a, const auto &b) { return a.first < b.first; });
    if (!mark && slices.size() == 1)
        return slices.front().second;
    qsizetype size = mark ? 3 : 0;
    for (const auto &slice : slices)
        size += slice.second.size();
    QByteArray bytes;
    bytes.reserve(size);
    if (mark)
        bytes.append("\xEF\xBB\xBF");
    for (const auto &slice : slices)
        bytes.append(slice.second);
    return bytes;
}
