/*
 * Makes a contact's matching text, one line per field before Notes; an empty field still keeps its
 * line.
 */
#include "contact.h"

#include "folded_text.h"

Contact contactOf(const EntryName &name, const Entry &entry)
{
    Contact contact { name, entry, QString() };
    for (int k = 0; k < int(EntryField::Notes); ++k) {
        if (k > 0)
            contact.folded += u'\n';
        contact.folded += foldedText(entry.fields[std::size_t(k)]);
    }
    return contact;
}
