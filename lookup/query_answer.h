#pragma once

#include "contact.h"

#include <QByteArray>
#include <vector>

// What `tovrin-cards query` prints for the contacts found, in UTF-8.
enum class AnswerFormat {
    // A first line saying how many were found, then plain's lines: mutt's query_command.
    Mutt,
    // One line per e-mail address: address TAB "First Last" TAB phone. Contacts without an
    // address are left out.
    Plain,
    // An array of one object per contact: the eleven fields, the name as listed, and its bytes.
    Json,
};

QByteArray queryAnswer(
    const std::vector<Contact> &contacts, const std::vector<qsizetype> &found, AnswerFormat format);

// The text as UTF-8, each character that stands for a byte that is not UTF-8 shown as U+FFFD.
QByteArray shownUtf8(QStringView text);

// The name of a contact as a person reads it: first name, a space, last name.
QString personName(const Entry &entry);

// The e-mail addresses of the field, which may hold several, parted by commas, semicolons or
// white space.
QStringList emailAddresses(const QString &field);
