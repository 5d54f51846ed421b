#pragma once

#include "same_person.h"

#include <optional>
#include <vector>

// One link the rule found between two entries, by their positions in the list (a < b).
struct PersonLink
{
    qsizetype a = 0;
    qsizetype b = 0;
    Likeness likeness = Likeness::Nothing;
    unsigned evidence = NoEvidence;
};

// Entries that are, or may be, one person.
struct DuplicateGroup
{
    bool same = false;
    // Positions in the list, in list order.
    std::vector<qsizetype> members;
    // The links between them, in the order of their ends.
    std::vector<PersonLink> links;
};

// The groups among the keys of a list's entries (none for an entry that could not be read):
// first the same-person groups, each the entries joined by same-person links, transitively;
// then the possible ones, each the entries joined by links of either kind where at least one
// link is only possible. Groups are in the order of their first entry. Pairs are found through
// sorted indexes of each key, never by comparing every entry with every other.
std::vector<DuplicateGroup> duplicateGroups(const std::vector<std::optional<PersonKeys>> &keys);
