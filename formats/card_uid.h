#pragma once

#include "entry_file.h"

#include <QString>

// The UID of the card an entry goes out as: a name-based UUID (version 5) of the entry's name with
// letter case folded by the rule that decides which names are one file, so that Smith-John and
// smith-john, one contact, have one UID, and the same name gives the same UID at every export and
// on every computer. Lower-case hex with hyphens, no braces: "3f2b...-...".
QString cardUid(const EntryName &name);
