#pragma once

#include <QByteArrayView>
#include <QList>
#include <algorithm>

// Every item that a reader of pieces (VCardReader, CsvReader) hands over for `bytes`, fed in
// pieces of `piece` bytes, or all at once when `piece` is 0.
template <typename Reader, typename Item> QList<Item> readAll(QByteArrayView bytes, qsizetype piece)
{
    QList<Item> items;
    Reader reader([&items](Item &item) { items.append(item); });
    if (piece <= 0)
        piece = std::max<qsizetype>(1, bytes.size());
    for (qsizetype at = 0; at < bytes.size(); at += piece)
        reader.feed(bytes.sliced(at, std::min(piece, bytes.size() - at)));
    reader.finish();
    return items;
}
