#pragma once

#include "entry_file.h"

#include <QList>
#include <QString>

// The printed form of one entry: eleven labelled lines, 100 dots apart, at x = 10.
struct PrintedLine
{
    int x;
    int y;
    QString text;

    bool operator==(const PrintedLine &) const = default;
};

constexpr int BlockPitch = 1500;
constexpr int BlocksPerPage = 4;

// The lines of the block of `entry` whose top is at `offset` dots. Only the first line of the
// notes is printed.
QList<PrintedLine> entryBlock(const Entry &entry, int offset);
