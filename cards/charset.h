#pragma once

#include <QByteArrayView>
#include <QString>

enum class CharsetDecoding { Done, UnknownCharset, InvalidText };

// Decodes the bytes of a vCard value written in `charset` (UTF-8 when empty) into `text`. Text that
// is not valid in its character set is refused rather than guessed at, so that no contact comes
// in with its letters changed.
CharsetDecoding decodeCharset(QByteArrayView bytes, QByteArrayView charset, QString &text);
