#pragma once

#include <QByteArray>
#include <QString>

// Files hold bytes; the program holds text. Valid UTF-8 decodes as usual, and every byte that is
// not part of a valid UTF-8 sequence becomes the lone surrogate U+DC00 + byte (U+DC80 to U+DCFF),
// which encodes back to that same byte. So a file in any single-byte code page loads, shows and
// saves back unchanged.

QString textFromBytes(QByteArrayView bytes);
QByteArray bytesFromText(QStringView text);

// The same codec without a string of its own, for callers that fill one buffer with many texts.
// decodeBytes writes the units of textFromBytes(bytes) at `out`, which has room for bytes.size()
// of them (no text is longer in units than in bytes), and returns how many it wrote.
qsizetype decodeBytes(QByteArrayView bytes, char16_t *out);
// The number of bytes of bytesFromText(text).
qsizetype encodedSize(QStringView text);
// Writes the bytes of bytesFromText(text) at `out`, which has room for encodedSize(text) of them,
// and returns the end of what it wrote.
char *encodeText(QStringView text, char *out);
