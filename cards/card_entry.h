#pragma once

#include "entry_file.h"
#include "vcard.h"

#include <QByteArrayList>

// What a vCard becomes as an entry.
struct CardEntry
{
    Entry entry;
    // The card has no name, organization, e-mail or phone to name an entry by.
    bool empty = false;
    // The properties with data of a person's left out (pictures, sounds, keys), by name. The
    // card's own bookkeeping (VERSION, PRODID, REV, UID) is left out without a word.
    QByteArrayList notKept;
};

// Maps a card to the eleven fields. The names come from N, else FN split at its last space,
// else the organization, the first e-mail or the first phone as the last name. The preferred
// address, voice phone, fax and e-mail fill their fields; the notes are the card's NOTE and then
// one "Label: value" line for every other property, in the card's order, so that nothing a
// person wrote is lost. Values are trimmed; line breaks in the notes become CR LF.
CardEntry entryFromCard(const VCard &card);
