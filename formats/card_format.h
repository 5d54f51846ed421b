#pragma once

#include <QByteArrayView>

enum class CardFormat { Undecided, VCard, TovrinCsv, OtherProgramsCsv };

// What a file holds, told by its beginning: vCard when its first text that is not blank (after a
// UTF-8 byte-order mark) is BEGIN:VCARD in any letter case; Tovrin's CSV when its first line is
// the header that export writes; anything else is read as another program's CSV, which its header
// row then has to show. Undecided while `start` is too short to tell and more may come.
CardFormat formatOf(QByteArrayView start, bool complete);
