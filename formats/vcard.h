#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// One content line of a vCard: `group.NAME;PARAM=value:value`, its value decoded to text (quoted-
// printable and CHARSET undone) but its backslash escapes still in place, since which of them
// apply depends on the property.
struct VCardProperty
{
    QByteArray name; // in upper case
    QString spelling; // the name as the card wrote it, for labels
    // Every TYPE value in lower case, from TYPE=a,b lists and from 2.1's bare parameters.
    QList<QByteArray> types;
    int pref = 0; // 1 to 100 when preferred (TYPE=pref or PREF=n), 0 when not
    QByteArray valueType; // the VALUE parameter in lower case
    bool binary = false; // inline binary data (ENCODING=b, BASE64, a PHOTO...): value not kept
    QString value;

    bool hasType(const char *type) const { return types.contains(QByteArrayView(type)); }
};

struct VCard
{
    int number = 0; // counted from 1 in its file
    qsizetype line = 0; // of its BEGIN:VCARD, counted from 1
    QList<VCardProperty> properties;
    // Why the card cannot be taken, empty when it can; the properties before the fault are kept,
    // so that the report can name the card.
    QString fault;
};
