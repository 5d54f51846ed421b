#pragma once

#include "entry_file.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// A card on the server as sync sees it: its fields (the notes are its NOTE alone) and its UID.
struct ServerCard
{
    Entry entry;
    QString uid;
    // Why the card is no entry (it cannot be read, it is a group, it has nothing to name it by);
    // empty when it is one.
    QString skip;
    // The notes' lines an import makes of the card's properties that fill no field: in an
    // entry's notes, they restate the card (cardFieldsBeside).
    QStringList propertyLines = {};
};
ServerCard readServerCard(const QByteArray &card);

// The server's own card with the properties the fields come from changed to `fields`, and every
// other property, parameter, group and the vCard version as they were: a card is never rebuilt
// from the eleven fields, so what they cannot hold (photos, birthdays, second numbers, labels)
// survives every push, and the notes' lines that restate those properties stay out of its NOTE.
// Only the properties whose field changed are touched; one that is emptied is removed, one that is
// new is added before END:VCARD.
QByteArray patchedCard(const QByteArray &card, const Entry &fields);

// A new card for an entry: the vCard 3.0 that export writes, with `uid` as its UID.
QByteArray newCard(const Entry &entry, const QString &uid);
