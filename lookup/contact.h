#pragma once

#include "entry_file.h"

#include <QString>

// One contact as a look-up finds it: its name as listed, its fields, and the text it is matched
// against.
struct Contact
{
    EntryName name;
    Entry entry;
    // The ten fields other than the notes, each folded (foldedText), joined by line breaks: no
    // word of a query holds one, so a word is found only inside one field.
    QString folded;
};

// The contact of an entry, its matching text made.
Contact contactOf(const EntryName &name, const Entry &entry);
