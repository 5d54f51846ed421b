#pragma once

// Shared by the card readers' fuzz targets.

#include "fuzz_support.h"

#include <QByteArrayView>

// What `describe(bytes, piece)` reads is the same whether the bytes come at once or in pieces of a
// size the input itself chooses (1 to 13 bytes), so that a piece's edge can fall anywhere: inside
// CR LF, a fold, a soft line break, a quoted field.
template <typename Describe>
void checkSameInPieces(QByteArrayView bytes, const QByteArray &detail, Describe describe)
{
    const qsizetype piece = bytes.isEmpty() ? 1 : 1 + uchar(bytes[0]) % 13;
    FUZZ_CHECK(describe(bytes, piece) == describe(bytes, 0), detail);
}
