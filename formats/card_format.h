#pragma once

#include <QByteArrayView>

enum class CardFormat { Undecided, VCard, Csv, Neither };

// What a file holds, told by its beginning: vCard when its first text that is not blank (after a
// UTF-8 byte-order mark) is BEGIN:VCARD in any letter case; CSV when its first line is the header
// that export writes. Undecided while `start` is too short to tell and more may come.
CardFormat formatOf(QByteArrayView start, bool complete);
