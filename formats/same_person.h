#pragma once

#include "entry_file.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

class PhoneNumbers;

// Whether two entries are one person: the rule that finds duplicates, written once.
//
// Evidence is an e-mail address in common (surrounding spaces and letter case ignored) or a phone
// or fax number in common, compared as numbers (PhoneNumbers::key). Names are compatible when the
// last names are equal with letter case and accents folded (foldedText) and the first names are
// too, or one of them is empty, or one is the initial of the other ("J." and "John"); a name
// written the other way round ("John-Smith" beside "Smith-John") is equal. Evidence and compatible
// names make the same person; either alone, possibly the same.

// An entry's texts as the rule compares them.
struct PersonTexts
{
    QString lastName; // folded
    QString firstName; // folded
    QString email; // trimmed and case-folded; empty: none
    QString phone; // PhoneNumbers::key; empty: none
    QString fax;
};

PersonTexts personTexts(const Entry &entry, const PhoneNumbers &numbers);

// The same texts made small, to hold those of a hundred thousand entries at once: a 64-bit hash
// of each (0 for an empty text), which two different texts share by chance once in 2^64.
struct PersonKeys
{
    quint64 lastName = 0;
    quint64 firstName = 0;
    quint64 email = 0;
    quint64 phone = 0;
    quint64 fax = 0;
    char32_t firstLetter = 0; // of the folded first name; 0 when it is empty
    bool firstIsInitial = false; // a letter alone, or with a dot: "J."
};

PersonKeys personKeys(const PersonTexts &texts);

// What two entries have in common, as bits.
enum Evidence : unsigned {
    NoEvidence = 0,
    SameEmail = 1,
    SamePhone = 2,
    SameFax = 4,
};

unsigned evidenceBetween(const PersonKeys &a, const PersonKeys &b);
bool compatibleNames(const PersonKeys &a, const PersonKeys &b);

enum class Likeness {
    Nothing,
    Possible,
    Same,
};

Likeness likeness(const PersonKeys &a, const PersonKeys &b);

// The evidence as the listing says it: "e-mail ADDRESS", "phone E164", "fax E164", with the
// texts of `texts` (either side's: they are the same); "name" for none.
QStringList evidenceWords(unsigned evidence, const PersonTexts &texts);

// Whether two texts of `field` are one to the rule, so that a merge keeps one of them without a
// note: e-mail addresses in other letter case, numbers written otherwise, names folded alike.
// Other fields are the same only when equal.
bool sameFieldText(
    EntryField field, const QString &a, const QString &b, const PhoneNumbers &numbers);
