#include "text_lines.h"

#include "byte_text.h"

QList<QByteArrayView> splitLines(QByteArrayView bytes)
{
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes = bytes.first(nul);

    QList<QByteArrayView> lines;
    const char *p = bytes.data();
    const qsizetype size = bytes.size();
    qsizetype at = 0;
    while (at < size) {
        qsizetype end = at;
        while (end < size && p[end] != '\r' && p[end] != '\n')
            ++end;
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
    QByteArray bytes;
    qsizetype size = 0;
    for (const QString &line : lines)
        size += line.size() + 2;
    bytes.reserve(size);
    for (const QString &line : lines) {
        bytes.append(bytesFromText(line));
        bytes.append("\r\n", 2);
    }
    return bytes;
}
