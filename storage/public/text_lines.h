#pragma once

#include <QByteArrayView>
#include <QList>
#include <QStringList>

// The line rule shared by entry files and the master list file. A UTF-8 byte-order mark at the
// very start is skipped, and a NUL byte ends the text. A line
// runs to the next CR, LF or the end; after it one CR and then one LF are skipped, so CR LF, a lone
// CR and a lone LF each end one line while LF CR ends two. The break that ends the text opens no
// further line, and an empty text has no lines.
QList<QByteArrayView> splitLines(QByteArrayView bytes);

// The first CR or LF in p[at, size), or `size`: where the line that runs from `at` ends.
qsizetype lineEnd(const char *p, qsizetype at, qsizetype size);

// The lines of a file's bytes, decoded.
QStringList textLines(QByteArrayView bytes);

// The bytes of a file holding `lines`, every one ended by CR LF; a byte-order mark first only
// where the first line itself begins with U+FEFF, which reading would otherwise take for one.
QByteArray bytesOfLines(const QStringList &lines);
