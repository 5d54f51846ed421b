#pragma once

#include <QByteArrayView>
#include <QList>
#include <QStringList>

// The line rule shared by entry files and the master list file. A NUL byte ends the text. A line
// runs to the next CR, LF or the end; after it one CR and then one LF are skipped, so CR LF, a lone
// CR and a lone LF each end one line while LF CR ends two. The break that ends the text opens no
// further line, and an empty text has no lines.
QList<QByteArrayView> splitLines(QByteArrayView bytes);

// Hands each line of `bytes` under that rule to `take(line)`, in order, until `take` returns
// false. Returns whether every line was taken.
template<typename Take>
bool forEachLine(QByteArrayView bytes, Take take);

// The lines of a file's bytes, decoded.
QStringList textLines(QByteArrayView bytes);

// The bytes of a file holding `lines`, every one ended by CR LF.
QByteArray bytesOfLines(const QStringList &lines);

// The first CR or LF at or after `at` in p[0, size), or `size`.
qsizetype lineEnd(const char *p, qsizetype at, qsizetype size);

template<typename Take>
bool forEachLine(QByteArrayView bytes, Take take)
{
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes = bytes.first(nul);
    const char *p = bytes.data();
    const qsizetype size = bytes.size();
    qsizetype at = 0;
    while (at < size) {
        const qsizetype end = lineEnd(p, at, size);
        if (!take(bytes.sliced(at, end - at)))
            return false;
        at = end;
        if (at < size && p[at] == '\r')
            ++at;
        if (at < size && p[at] == '\n')
            ++at;
    }
    return true;
}
