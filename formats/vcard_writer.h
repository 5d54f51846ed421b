#pragma once

#include "entry_file.h"

#include <QByteArray>

// One entry as a vCard 3.0, what phones and web address books take most readily: UTF-8, CR LF,
// lines folded at 75 octets; N, FN, the UID of the name it is listed as (cardUid), ADR (the two
// address lines as two street lines), the phone as TEL;TYPE=voice, the fax as TEL;TYPE=fax, EMAIL
// and NOTE, each left out when empty. Bytes of an entry that are not UTF-8 cannot be written as
// such and become U+FFFD.
QByteArray vCardOfEntry(const Entry &entry, const EntryName &listedAs);
// The same for an entry listed by the name its fields make.
QByteArray vCardOfEntry(const Entry &entry);
