/*
 * Decides how alike two entries are by reducing each to normalized texts, hashing those to 64-bit
 * keys and comparing the keys. personTexts comes first, personKeys works on its result, and
 * evidenceBetween, compatibleNames and likeness see the keys alone, so one comparison is a handful
 * of integer tests. evidenceWords goes back to the texts, since a hash cannot be shown.
 * sameFieldText compares two single texts directly, through the same normalizing helpers.
 */
#include "same_person.h"

#include "folded_text.h"
#include "phone_number.h"

#include <QHash>

namespace {

QString emailText(const QString &text) { return text.trimmed().toCaseFolded(); }

QString nameText(const QString &text) { return foldedText(text.trimmed()); }

quint64 hashOf(const QString &text)
{
    if (text.isEmpty())
        return 0;
    // A fixed seed: the keys of one run are compared only with each other, but the same text must
    // give the same key on every thread. 0 stays free for "none".
    const quint64 hash = qHash(text, size_t(0x5eed5eed));
    // A text whose hash happens to be 0 gets 1, or it would pass for an empty one.
    return hash == 0 ? 1 : hash;
}

} // namespace

PersonTexts personTexts(const Entry &entry, const PhoneNumbers &numbers)
{
    return { nameText(entry[EntryField::LastName]), nameText(entry[EntryField::FirstName]),
        emailText(entry[EntryField::Email]), numbers.key(entry[EntryField::Phone]),
        numbers.key(entry[EntryField::Fax]) };
}

PersonKeys personKeys(const PersonTexts &texts)
{
    PersonKeys keys;
    keys.lastName = hashOf(texts.lastName);
    keys.firstName = hashOf(texts.firstName);
    keys.email = hashOf(texts.email);
    keys.phone = hashOf(texts.phone);
    keys.fax = hashOf(texts.fax);
    // UCS-4 makes a letter beyond U+FFFF one item, so the size test counts characters, not
    // surrogate halves. "j." has two items, the second a dot, and is an initial; "jo" is not.
    const QList<uint> letters = texts.firstName.toUcs4();
    if (!letters.isEmpty()) {
        keys.firstLetter = char32_t(letters.front());
        keys.firstIsInitial = QChar::isLetter(letters.front())
            && (letters.size() == 1 || (letters.size() == 2 && letters[1] == u'.'));
    }
    return keys;
}

unsigned evidenceBetween(const PersonKeys &a, const PersonKeys &b)
{
    unsigned evidence = NoEvidence;
    // The test against 0 keeps two entries that both lack an address from matching on 0 == 0;
    // phone and fax need it too.
    if (a.email != 0 && a.email == b.email)
        evidence |= SameEmail;
    if (a.phone != 0 && a.phone == b.phone)
        evidence |= SamePhone;
    if (a.fax != 0 && a.fax == b.fax)
        evidence |= SameFax;
    return evidence;
}

bool compatibleNames(const PersonKeys &a, const PersonKeys &b)
{
    // Has to come before the last-name test, which would refuse swapped names.
    if (a.lastName == b.firstName && a.firstName == b.lastName)
        return true;
    if (a.lastName != b.lastName)
        return false;
    if (a.firstName == b.firstName || a.firstName == 0 || b.firstName == 0)
        return true;
    // Both first names are present and differ here: "j." and "john" pass on the shared letter,
    // "jo" and "john" fail as neither is an initial.
    return (a.firstIsInitial || b.firstIsInitial) && a.firstLetter == b.firstLetter;
}

Likeness likeness(const PersonKeys &a, const PersonKeys &b)
{
    const bool evidence = evidenceBetween(a, b) != NoEvidence;
    const bool names = compatibleNames(a, b);
    if (evidence && names)
        return Likeness::Same;
    return evidence || names ? Likeness::Possible : Likeness::Nothing;
}

QStringList evidenceWords(unsigned evidence, const PersonTexts &texts)
{
    QStringList words;
    if (evidence & SameEmail)
        words.append(QStringLiteral("e-mail ") + texts.email);
    if (evidence & SamePhone)
        words.append(QStringLiteral("phone ") + texts.phone);
    if (evidence & SameFax)
        words.append(QStringLiteral("fax ") + texts.fax);
    if (words.isEmpty())
        words.append(QStringLiteral("name"));
    return words;
}

bool sameFieldText(
    EntryField field, const QString &a, const QString &b, const PhoneNumbers &numbers)
{
    if (a == b)
        return true;
    switch (field) {
    case EntryField::FirstName:
    case EntryField::LastName:
        return nameText(a) == nameText(b);
    case EntryField::Email:
        return !emailText(a).isEmpty() && emailText(a) == emailText(b);
    case EntryField::Phone:
    case EntryField::Fax: {
        // A text with no digit in it ("ask at the desk") is no number, and stays.
        const QString key = numbers.key(a);
        return !key.isEmpty() && key == numbers.key(b);
    }
    default:
        return false;
    }
}
