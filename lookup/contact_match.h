#pragma once

#include "contact.h"

class CachedContacts;

#include <QStringList>
#include <vector>

// The words of a query, split at white space (also inside one argument: a mail client passes what
// was typed as one) and folded as the contacts' fields are.
QStringList queryWords(const QStringList &arguments);

// The positions of the contacts in which every word occurs in one field other than the notes:
// those whose first or last name starts with the first word first, then the rest, each in the
// order of `contacts`. No words match nothing.
std::vector<qsizetype> matchingContacts(
    const std::vector<Contact> &contacts, const QStringList &words);

// The same among the contacts of a cache, found by searching its folded text as one.
std::vector<qsizetype> matchingContacts(const CachedContacts &cache, const QStringList &words);
