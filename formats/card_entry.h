#pragma once

#include "entry_file.h"
#include "vcard.h"

#include <QByteArrayList>
#include <optional>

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
//
// In sync the card itself keeps what has no field, so there the notes are the card's NOTE alone.
enum class CardNotes { EveryProperty, NoteOnly };
CardEntry entryFromCard(const VCard &card, CardNotes notes = CardNotes::EveryProperty);

// Which properties fill which fields, as indices into the card's properties: a change to a field
// goes back to the property it came from.
struct CardFieldSources
{
    std::optional<qsizetype> n, fn, org, note, phone, fax, email, address, kind, showAs;
    QList<qsizetype> emails, phones;
};
CardFieldSources fieldSourcesOf(const VCard &card);
