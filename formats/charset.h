#pragma once

#include <QByteArrayView>
#include <QString>

enum class CharsetDecoding { Done, UnknownCharset, InvalidText };

// Decodes the bytes of a vCard value written in `charset` (UTF-8 when empty) into `text`. Text that
// is not valid in its character set is refused rather than guessed at, so that no contact comes
// in with its letters changed.
CharsetDecoding decodeCharset(QByteArrayView bytes, QByteArrayView charset, QString &text);

// Whether the bytes are valid UTF-8 throughout.
bool isValidUtf8(QByteArrayView bytes);

// The bytes read as Windows-1252, the code page of Western Windows programs' exports. The five
// bytes that code page leaves undefined become the control characters of the same number.
QString fromWindows1252(QByteArrayView bytes);
