#pragma once

#include <QByteArray>
#include <QString>

// Files hold bytes; the program holds text. Valid UTF-8 decodes as usual, and every byte that is
// not part of a valid UTF-8 sequence becomes the lone surrogate U+DC00 + byte (U+DC80 to U+DCFF), which encodes back to
// that same byte. So a file in any single-byte code page loads, shows and saves back unchanged.

QString textFromBytes(QByteArrayView bytes);
QByteArray bytesFromText(QStringView text);
