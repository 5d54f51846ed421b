#pragma once

#include "entry_file.h"

#include <QList>

class PhoneNumbers;

// Several entries of one person made one.

// Which of `entries` is kept: the one with the most fields that are not empty, the first of
// them on a tie.
qsizetype keptEntryOf(const QList<Entry> &entries);

// `kept` with what `others` add, taken in their order: a field empty in the kept entry takes the
// other's text; a text that differs from the kept one (as the duplicates rule compares it: an
// e-mail address in other letter case, a number written otherwise differ not) goes into the notes
// as "<Field> elsewhere: <text>", and so do names, which always stay the kept entry's. Then the
// lines of the other's notes that the notes lack. No line is added twice.
Entry mergedPerson(const Entry &kept, const QList<Entry> &others, const PhoneNumbers &numbers);
