#pragma once

#include "entry_file.h"
#include "vcard.h"

#include <QByteArrayList>
#include <QStringList>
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
    // The notes' line for each property that fills no field, in the card's order: what an import
    // adds to the notes after the NOTE. Made whichever notes are asked for.
    QStringList propertyLines;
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

// An entry imported from a card holds a line in its notes for each of the card's properties that
// fill no field. Beside that card, those lines are the card's own properties restated, not notes
// of the entry's that the card lacks. `propertyLines` are the card's (CardEntry::propertyLines).
//
// The entry's notes as the card's NOTE holds them: every line that restates a property left out.
QString notesLessPropertyLines(const QString &notes, const QStringList &propertyLines);
// The card's fields (its notes the NOTE alone) as the entry `entry` compares with them: its notes
// are `entry`'s when these say what the NOTE says but for lines that restate the card's own
// properties, else the NOTE followed by the restated lines that `entry`'s notes hold.
Entry cardFieldsBeside(const Entry &card, const QStringList &propertyLines, const Entry &entry);

// Which properties fill which fields, as indices into the card's properties: a change to a field
// goes back to the property it came from.
struct CardFieldSources
{
    std::optional<qsizetype> n, fn, org, note, phone, fax, email, address, kind, showAs;
    QList<qsizetype> emails, phones;
};
CardFieldSources fieldSourcesOf(const VCard &card);
