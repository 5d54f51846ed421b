#pragma once

#include <QByteArrayView>
#include <QCollator>
#include <QList>

#include <vector>

// The order a master list file's lines are listed in once loaded, worked out from the lines
// alone: the first line of each contact kept (lines that name one file are one contact), the
// others dropped, and the kept lines sorted in the list's order: the collation, then the UTF-16
// code units.
struct LoadOrder
{
    // The indexes of the lines kept, in the list's order.
    std::vector<qsizetype> kept;
    // The file name fingerprint of every line, kept or not, by index.
    std::vector<quint64> fingerprints;
};

LoadOrder loadOrder(const QList<QByteArrayView> &lines, const QCollator &collator);
