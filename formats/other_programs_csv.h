#pragma once

#include "card_entry.h"

#include <QList>
#include <QString>
#include <QStringList>

// The columns of a CSV that another program wrote (Google Contacts, Outlook, Outlook on the web,
// Thunderbird, Apple's and Yahoo's exports, a spreadsheet), told by the names in its header row
// with letter case and surrounding spaces ignored, and how a row of it becomes an entry.
class OtherProgramsCsv
{
public:
    explicit OtherProgramsCsv(const QStringList &headings);
    // The columns of a header row as it was read, a UTF-8 byte-order mark skipped; `windows1252`
    // as for rowText.
    static OtherProgramsCsv ofHeader(QByteArrayList fields, bool &windows1252);

    // The fields of a row as text: UTF-8 while every row so far was valid UTF-8, else
    // Windows-1252, the code page Outlook writes in; `windows1252` holds that for the rows after.
    static QStringList rowText(const QByteArrayList &fields, bool &windows1252);

    // Whether any heading is one of the understood ones.
    bool understandsAny() const;
    // Whether a column can name an entry: first, last or display name, organization or e-mail.
    bool hasNameColumn() const;
    // The headings that can name an entry, for the message that refuses a header without one.
    static QStringList nameHeadings();

    // The entry of one row. Where several columns could fill a field, the first non-empty one
    // in the order home, other, business fills it; a column that says a value's kind ("Home Fax",
    // "Mobile") decides which field the value fills. Every other value a person wrote goes to the
    // notes after the row's own notes, as a "Heading: value" line in column order; the exporter's
    // bookkeeping (used kind columns, a formatted address, display name or initials that restate
    // fields, placeholders written into every row) is left out. A street of several lines fills
    // Address Line 1 with its first line and Line 2 with the rest.
    CardEntry entryOf(const QStringList &values) const;

    enum class Role {
        Other, // kept in the notes
        FirstName,
        LastName,
        MiddleName,
        DisplayName,
        Organization,
        Notes,
        Street,
        MoreStreet, // a second street line, an extended address, a post office box
        City,
        State,
        Zip,
        Country,
        FormattedAddress,
        Phone,
        Fax,
        Email,
        EmailDisplayName,
        Initials, // Outlook's, made from the name
        Kind, // the kind of the values of its group ("Phone 1 - Type")
        ValueOfKind, // a phone, e-mail or other value whose kind column decides ("Phone 1 - Value")
        Groups, // group memberships, with Google's "* myContacts" in every row
        Unnamed, // a column without a heading: Thunderbird's comma after the last field
    };

    struct Column
    {
        QString heading; // as the header spells it
        Role role = Role::Other;
        int rank = 0; // 0 home (or no kind said), 1 other, 2 business
        QString group; // the address or numbered group ("home", "address 1", "phone 2")
        QString section; // for a numbered group: "phone", "e-mail", "address", ...
        QString placeholder; // a value the exporter writes into every row, in lower case
    };

private:
    QList<Column> m_columns;
};
