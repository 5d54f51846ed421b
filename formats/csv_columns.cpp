/*
 * Turns rows of another program's CSV into entries, guided by the headings of its first row. The
 * constructor gives each heading a role, a rank and, where it belongs with others, a group;
 * entryOf then matches a row's cells to those columns by position. Names, phone, fax and e-mail
 * come from the best ranked cell of their role, the address from one group of columns. What is
 * left goes into the notes under its heading, unless it restates a field or is a placeholder. The
 * header has to be read first, and its windows1252 flag passed on with the rows.
 */
#include "csv_columns.h"

#include "charset.h"
#include "field_lines.h"

#include <QHash>
#include <QRegularExpression>
#include <optional>

namespace {

using Role = CsvColumns::Role;
using Column = CsvColumns::Column;

const QString CrLf = QStringLiteral("\r\n");
// Google Contacts puts several values of one kind into one cell, separated so.
const QString Several = QStringLiteral(" ::: ");

// What a heading says of its column. Among filled columns of one role the lowest rank wins: 0 for
// home or plain headings, 1 for mobile and other ones, 2 for work.
struct Meaning
{
    Role role;
    int rank = 0;
};

// The headings without a kind of their own, in lower case: the name columns of every exporter,
// Outlook's, Thunderbird's, Yahoo's and Apple's phone and e-mail columns, and a spreadsheet's.
const QHash<QString, Meaning> &plainHeadings()
{
    // Names are written in lower case because classify looks them up by the lowered heading; one
    // with a capital here would not be found.
    static const QHash<QString, Meaning> headings = [] {
        QHash<QString, Meaning> h;
        const auto add = [&h](std::initializer_list<const char *> names, Role role, int rank = 0) {
            for (const char *name : names)
                h.insert(QString::fromLatin1(name), Meaning { role, rank });
        };
        add({ "first name", "given name", "first", "firstname", "first_name", "forename", "given" },
            Role::FirstName);
        add({ "last name", "family name", "surname", "last", "lastname", "last_name" },
            Role::LastName);
        add({ "middle name", "additional name", "middle", "middlename" }, Role::MiddleName);
        add({ "name", "display name", "full name", "fullname", "contact name" }, Role::DisplayName);
        add({ "company", "organization", "organisation", "organization name", "company name" },
            Role::Organization);
        add({ "notes", "note", "comments", "comment" }, Role::Notes);
        add({ "address", "street", "street address", "address 1", "address line 1", "address1" },
            Role::Street);
        add({ "address 2", "address line 2", "address2", "street 2", "address line 3", "po box" },
            Role::MoreStreet);
        add({ "city", "town", "locality" }, Role::City);
        add({ "state", "region", "province", "state/province", "county" }, Role::State);
        add({ "zip", "zip code", "zipcode", "postal code", "postcode", "post code",
                "zip/postal code" },
            Role::Zip);
        add({ "country", "country/region" }, Role::Country);
        add({ "phone", "telephone", "phone number", "tel", "telephone number", "home" },
            Role::Phone, 0);
        add({ "mobile phone", "mobile", "mobile number", "cell", "cell phone", "cellphone",
                "iphone", "main", "primary phone", "car phone", "radio phone", "callback", "isdn",
                "tty/tdd phone", "yahoo phone", "other" },
            Role::Phone, 1);
        add({ "company main phone", "work" }, Role::Phone, 2);
        add({ "fax", "fax number", "facsimile" }, Role::Fax, 0);
        add({ "e-mail", "email", "e-mail address", "email address", "mail", "primary email",
                "e-mail 1", "email 1", "home email", "home e-mail", "personal email" },
            Role::Email, 0);
        add({ "e-mail 2 address", "e-mail 3 address", "secondary email", "alternate email 1",
                "alternate email 2", "e-mail 2", "email 2", "other email", "other e-mail" },
            Role::Email, 1);
        add({ "work email", "work e-mail", "business email", "business e-mail" }, Role::Email, 2);
        add({ "e-mail display name", "e-mail 2 display name", "e-mail 3 display name" },
            Role::EmailDisplayName);
        add({ "group membership", "labels" }, Role::Groups);
        return h;
    }();
    return headings;
}

// Headings of a home, other or business address or phone: "Home Street", "Business Fax",
// Thunderbird's "Work ZipCode", Outlook's "Other Address PO Box".
std::optional<Meaning> prefixedHeading(const QString &heading, QString &group)
{
    // The space at the end of each prefix keeps a bare "home" or "work" out of here; those two are
    // phone columns in plainHeadings.
    static const QList<std::pair<QString, int>> prefixes = {
        { QStringLiteral("home "), 0 },
        { QStringLiteral("other "), 1 },
        { QStringLiteral("business "), 2 },
        { QStringLiteral("work "), 2 },
    };
    static const QHash<QString, Role> rest = {
        { QStringLiteral("street"), Role::Street },
        { QStringLiteral("address"), Role::Street },
        { QStringLiteral("street 2"), Role::MoreStreet },
        { QStringLiteral("street 3"), Role::MoreStreet },
        { QStringLiteral("address 2"), Role::MoreStreet },
        { QStringLiteral("address po box"), Role::MoreStreet },
        { QStringLiteral("po box"), Role::MoreStreet },
        { QStringLiteral("city"), Role::City },
        { QStringLiteral("state"), Role::State },
        { QStringLiteral("region"), Role::State },
        { QStringLiteral("zip"), Role::Zip },
        { QStringLiteral("zipcode"), Role::Zip },
        { QStringLiteral("zip code"), Role::Zip },
        { QStringLiteral("postal code"), Role::Zip },
        { QStringLiteral("postcode"), Role::Zip },
        { QStringLiteral("country"), Role::Country },
        { QStringLiteral("country/region"), Role::Country },
        { QStringLiteral("phone"), Role::Phone },
        { QStringLiteral("phone 2"), Role::Phone },
        { QStringLiteral("fax"), Role::Fax },
    };
    for (const auto &[prefix, rank] : prefixes) {
        if (!heading.startsWith(prefix))
            continue;
        // What follows the prefix has to match as a whole. "Home Street" leaves "street" and is
        // known; "Business Card" leaves "card", and the heading goes on to be tried as a numbered
        // one.
        const auto role = rest.constFind(heading.sliced(prefix.size()));
        if (role == rest.cend())
            return std::nullopt;
        // The prefix without its space names the group, so that "Home Street" and "Home City" are
        // later taken as one address and not mixed with "Business City". "Home Phone" lands in the
        // same group, which entryOf has to allow for.
        group = prefix.trimmed();
        return Meaning { *role, rank };
    }
    return std::nullopt;
}

// Google's numbered groups: "E-mail 1 - Value", "Phone 2 - Type", "Address 1 - Street",
// "Organization 1 - Name"; the newer header says "Label" where the older says "Type".
bool numberedHeading(const QString &heading, Column &column)
{
    // The heading comes in lower case. "e-mail 1 - value" gives the section "e-mail", the group
    // "e-mail 1" and the field "value"; the section tells what the value is, the group ties it to
    // the kind in "e-mail 1 - type".
    static const QRegularExpression numbered(QStringLiteral("^(.+) ([0-9]+) - (.+)$"));
    const QRegularExpressionMatch match = numbered.match(heading);
    if (!match.hasMatch())
        return false;
    column.section = match.captured(1);
    column.group = match.captured(1) + u' ' + match.captured(2);
    const QString field = match.captured(3);
    static const QHash<QString, Role> address = {
        { QStringLiteral("street"), Role::Street },
        { QStringLiteral("extended address"), Role::MoreStreet },
        { QStringLiteral("po box"), Role::MoreStreet },
        { QStringLiteral("city"), Role::City },
        { QStringLiteral("region"), Role::State },
        { QStringLiteral("postal code"), Role::Zip },
        { QStringLiteral("country"), Role::Country },
        { QStringLiteral("formatted"), Role::FormattedAddress },
    };
    // Tested before the sections, since addresses and organizations have a kind column too.
    if (field == u"type" || field == u"label")
        column.role = Role::Kind;
    else if (column.section == u"address")
        column.role = address.value(field, Role::Other);
    else if (column.section == u"organization")
        column.role = field == u"name" ? Role::Organization : Role::Other;
    else if (field == u"value")
        column.role = Role::ValueOfKind;
    return true;
}

// What Outlook writes into every row whatever the contact: "0/0/00" for no date, "Normal"
// priority and sensitivity, "Unspecified" gender, "False" private, "SMTP" e-mail type.
QString placeholderOf(const QString &heading)
{
    static const QHash<QString, QString> placeholders = {
        { QStringLiteral("birthday"), QStringLiteral("0/0/00") },
        { QStringLiteral("anniversary"), QStringLiteral("0/0/00") },
        { QStringLiteral("priority"), QStringLiteral("normal") },
        { QStringLiteral("sensitivity"), QStringLiteral("normal") },
        { QStringLiteral("gender"), QStringLiteral("unspecified") },
        { QStringLiteral("private"), QStringLiteral("false") },
        { QStringLiteral("e-mail type"), QStringLiteral("smtp") },
        { QStringLiteral("e-mail 2 type"), QStringLiteral("smtp") },
        { QStringLiteral("e-mail 3 type"), QStringLiteral("smtp") },
    };
    // Empty for a heading without a placeholder, which entryOf takes as nothing to skip. The texts
    // are in lower case, as the cell is lowered before it is compared.
    return placeholders.value(heading);
}

// The heading keeps its own spelling, since it labels lines in the notes; only the lookups use
// lower case. They run from exact names to prefixes to numbered groups, and a heading that none of
// them knows keeps the role a new Column starts with.
Column classify(const QString &heading)
{
    Column column;
    column.heading = heading.trimmed();
    const QString h = column.heading.toLower();
    column.placeholder = placeholderOf(h);
    if (h.isEmpty()) {
        column.role = Role::Unnamed;
    } else if (const auto plain = plainHeadings().constFind(h); plain != plainHeadings().cend()) {
        column.role = plain->role;
        column.rank = plain->rank;
        // Relies on the order of Role's values: the address roles have to stay together, from
        // Street to FormattedAddress. The shared group makes "Street", "City" and "Zip" one
        // address.
        if (column.role >= Role::Street && column.role <= Role::FormattedAddress)
            column.group = QStringLiteral("address");
    } else if (const auto prefixed = prefixedHeading(h, column.group)) {
        column.role = prefixed->role;
        column.rank = prefixed->rank;
    } else {
        numberedHeading(h, column);
    }
    return column;
}

using FieldLines::joined;
using FieldLines::lines;
using FieldLines::oneLine;

// Google marks the primary value's kind with "* ".
QString kindText(const QString &kind)
{
    const QString trimmed = kind.trimmed();
    return trimmed.startsWith(QStringLiteral("* ")) ? trimmed.sliced(2).trimmed() : trimmed;
}

// The rank of a numbered value by its kind, on the same scale as the headings' ranks: "Home Fax"
// is 0, "Mobile" 1, "Work Fax" 2. Home is tested first, so a kind that names both home and work
// counts as home.
int rankOfKind(const QString &kind)
{
    const QString k = kind.toLower();
    if (k.isEmpty() || k.contains(QStringLiteral("home")))
        return 0;
    if (k.contains(QStringLiteral("work")) || k.contains(QStringLiteral("business")))
        return 2;
    return 1;
}

} // namespace

CsvColumns::CsvColumns(const QStringList &headings)
{
    // Every heading gets a column, even an empty or unknown one, because entryOf pairs columns and
    // cells by index.
    for (const QString &heading : headings)
        m_columns.append(classify(heading));
}

CsvColumns CsvColumns::ofHeader(QByteArrayList fields, bool &windows1252)
{
    // Left in place, the mark would be part of the first heading, and "First Name" would not be
    // recognized.
    if (!fields.isEmpty() && fields.front().startsWith("\xEF\xBB\xBF"))
        fields.front().remove(0, 3);
    return CsvColumns(csvRowText(fields, windows1252));
}

bool CsvColumns::understandsAny() const
{
    for (const Column &column : m_columns) {
        if (column.role != Role::Other && column.role != Role::Unnamed)
            return true;
    }
    return false;
}

// Whether the header has a column that can name an entry. Phone and fax do not count here, though
// entryOf falls back on them when a row has nothing better.
bool CsvColumns::hasNameColumn() const
{
    for (const Column &column : m_columns) {
        switch (column.role) {
        case Role::FirstName:
        case Role::LastName:
        case Role::DisplayName:
        case Role::Organization:
        case Role::Email:
            return true;
        case Role::ValueOfKind:
            // A numbered organization already has the role Organization, but a numbered e-mail is
            // still a ValueOfKind and is known only by its section.
            if (column.section == u"e-mail")
                return true;
            break;
        default:
            break;
        }
    }
    return false;
}

// A selection of the headings that hasNameColumn accepts, spelled as people see them. A heading
// added here has to be one that classify gives a naming role.
QStringList CsvColumns::nameHeadings()
{
    return { QStringLiteral("First Name"), QStringLiteral("Given Name"),
        QStringLiteral("Last Name"), QStringLiteral("Family Name"), QStringLiteral("Surname"),
        QStringLiteral("Name"), QStringLiteral("Display Name"), QStringLiteral("Full Name"),
        QStringLiteral("Company"), QStringLiteral("Organization"),
        QStringLiteral("Organization 1 - Name"), QStringLiteral("E-mail"), QStringLiteral("Email"),
        QStringLiteral("E-mail Address"), QStringLiteral("Primary Email"),
        QStringLiteral("E-mail 1 - Value") };
}

// Works by marking: a column is `used` once its value is in a field or is known to restate one,
// and the last loop writes every other filled cell into the notes. A column marked without its
// value being placed is therefore lost from the entry, and one placed but not marked appears
// twice. The steps depend on their order: kinds settle roles and ranks, these choose the fields,
// and the names have to be known before the display names are compared with them.
CardEntry CsvColumns::entryOf(const QStringList &row) const
{
    // A row may be shorter or longer than the header. Missing cells count as empty; cells beyond
    // the header have no column, so m_columns may be indexed only after a check or in a loop over
    // its own size.
    const qsizetype count = std::max(m_columns.size(), row.size());
    QStringList values(count);
    for (qsizetype i = 0; i < row.size(); ++i)
        values[i] = row[i].trimmed();
    QList<bool> used(count, false);
    const auto roleOf
        = [&](qsizetype i) { return i < m_columns.size() ? m_columns[i].role : Role::Unnamed; };

    // The kinds of the numbered groups, and what each value of a kind is.
    QHash<QString, QString> kinds;
    for (qsizetype i = 0; i < m_columns.size(); ++i) {
        // A pass of its own, so that a kind is known wherever its column stands. Kinds are marked
        // used because they go into the label of their value's line; a kind whose value is empty
        // leaves no trace.
        if (m_columns[i].role == Role::Kind) {
            kinds.insert(m_columns[i].group, kindText(values[i]));
            used[i] = true;
        }
    }
    // Roles and ranks are worked out anew for each row: "Phone 1 - Value" may be a mobile number
    // in one row and a fax in the next.
    QList<Role> roles(count);
    QList<int> ranks(count, 0);
    for (qsizetype i = 0; i < count; ++i) {
        roles[i] = roleOf(i);
        if (i >= m_columns.size())
            continue;
        const Column &column = m_columns[i];
        ranks[i] = column.rank;
        const QString kind = kinds.value(column.group).toLower();
        // A kind in the row replaces the rank from the heading. With "Mobile" for Phone 1 and
        // "Home" for Phone 2 the ranks are 1 and 0, and Phone 2 fills the field.
        if (kinds.contains(column.group))
            ranks[i] = rankOfKind(kind);
        if (column.role == Role::ValueOfKind) {
            roles[i] = Role::Other;
            // Fax is tested before phone, as a fax number also stands in the phone section. A
            // pager number stays Other and so goes to the notes.
            if (column.section == u"phone" && kind.contains(QStringLiteral("fax")))
                roles[i] = Role::Fax;
            else if (column.section == u"phone" && !kind.contains(QStringLiteral("pager")))
                roles[i] = Role::Phone;
            else if (column.section == u"e-mail")
                roles[i] = Role::Email;
        }
    }

    QList<QString> rest(count); // the further values of a chosen cell
    // The first non-empty column of `role`, lowest rank first, then in column order.
    const auto choose = [&](Role role) -> std::optional<qsizetype> {
        std::optional<qsizetype> best;
        for (qsizetype i = 0; i < count; ++i) {
            // The strict comparison keeps the leftmost of equally ranked columns.
            if (roles[i] == role && !values[i].isEmpty() && !used[i]
                && (!best || ranks[i] < ranks[*best]))
                best = i;
        }
        return best;
    };
    // The value of a chosen column, its further values of the same cell left for the notes.
    const auto take = [&](qsizetype i) {
        used[i] = true;
        QString value = values[i];
        // From "A ::: B ::: C" the field gets A, and "B ::: C" waits in `rest` for the notes.
        if (const qsizetype at = value.indexOf(Several); at >= 0) {
            rest[i] = value.sliced(at + Several.size());
            value.truncate(at);
        }
        return oneLine(value);
    };

    CardEntry result;
    Entry &entry = result.entry;
    QString &first = entry[EntryField::FirstName];
    QString &last = entry[EntryField::LastName];
    const std::optional<qsizetype> firstAt = choose(Role::FirstName);
    const std::optional<qsizetype> lastAt = choose(Role::LastName);
    const std::optional<qsizetype> middleAt = choose(Role::MiddleName);
    const std::optional<qsizetype> displayAt = choose(Role::DisplayName);
    const std::optional<qsizetype> phoneAt = choose(Role::Phone);
    const std::optional<qsizetype> faxAt = choose(Role::Fax);
    const std::optional<qsizetype> emailAt = choose(Role::Email);
    if (firstAt)
        first = take(*firstAt);
    if (lastAt)
        last = take(*lastAt);
    if (phoneAt)
        entry[EntryField::Phone] = take(*phoneAt);
    if (faxAt)
        entry[EntryField::Fax] = take(*faxAt);
    if (emailAt)
        entry[EntryField::Email] = take(*emailAt);
    // These two are read without being taken, since neither has a field of its own. A middle name
    // always ends up in the notes; a display name does too, unless it is used as the name or
    // restates it.
    const QString middle = middleAt ? oneLine(values[*middleAt]) : QString();
    const QString display = displayAt ? oneLine(values[*displayAt]) : QString();

    // Only a row with neither name gets here. The e-mail, phone and fax fields have to be filled
    // by now, since they serve as the last resort and keep their value besides.
    if (first.isEmpty() && last.isEmpty()) {
        if (displayAt) {
            // As a vCard's FN without an N: split at its last space.
            used[*displayAt] = true;
            // "Ann Mary Smith" becomes first "Ann Mary" and last "Smith". Without a space the
            // index is -1, so the whole text is the last name and the first stays empty.
            const qsizetype space = display.lastIndexOf(u' ');
            last = display.sliced(space + 1).trimmed();
            first = space < 0 ? QString() : display.first(space).trimmed();
        } else if (const std::optional<qsizetype> org = choose(Role::Organization)) {
            // Taken only when it names the entry. Beside a person's name the organization is left
            // unused and gets a line in the notes.
            last = take(*org);
        } else if (!entry[EntryField::Email].isEmpty()) {
            last = entry[EntryField::Email];
        } else if (!entry[EntryField::Phone].isEmpty()) {
            last = entry[EntryField::Phone];
        } else if (!entry[EntryField::Fax].isEmpty()) {
            last = entry[EntryField::Fax];
        } else {
            result.empty = true;
        }
    }
    if (displayAt && !used[*displayAt]) {
        const QString space = QStringLiteral(" ");
        // For Ann B Smith these are "Ann Smith", "Ann B Smith", "Smith, Ann" and "Smith Ann". The
        // match is exact, so "Annie Smith" is kept in the notes.
        const QStringList restated
            = { joined({ first, last }, space), joined({ first, middle, last }, space),
                  joined({ last, first }, QStringLiteral(", ")), joined({ last, first }, space) };
        if (restated.contains(display))
            used[*displayAt] = true;
    }

    // The address: the first group with a street, city, region or postal code, home first.
    QHash<QString, bool> structured;
    for (qsizetype i = 0; i < m_columns.size(); ++i) {
        const Role role = roles[i];
        // Country is not looked at: a country alone does not make an address, and its cell goes to
        // the notes.
        if (role >= Role::Street && role <= Role::Zip && !values[i].isEmpty())
            structured[m_columns[i].group] = true;
    }
    std::optional<qsizetype> addressAt;
    for (qsizetype i = 0; i < m_columns.size(); ++i) {
        const Role role = roles[i];
        const bool candidate = (role >= Role::Street && role <= Role::Zip)
            || (role == Role::FormattedAddress && !structured.value(m_columns[i].group));
        // Picks a group by its best filled cell. If the home columns are empty and "Business City"
        // is filled, the business address is used whole.
        if (candidate && !values[i].isEmpty() && (!addressAt || ranks[i] < ranks[*addressAt]))
            addressAt = i;
    }
    for (qsizetype i = 0; i < m_columns.size(); ++i) {
        // A formatted address restates the fields beside it.
        if (roles[i] == Role::FormattedAddress && structured.value(m_columns[i].group))
            used[i] = true;
    }
    if (addressAt) {
        const QString group = m_columns[*addressAt].group;
        QStringList street, more, boxes;
        for (qsizetype i = 0; i < m_columns.size(); ++i) {
            // Other groups are passed over unmarked, so a second address reaches the notes column
            // by column. So does the country, which has no field.
            if (m_columns[i].group != group || values[i].isEmpty() || used[i]
                || roles[i] == Role::Country)
                continue;
            const Role role = roles[i];
            if (role == Role::Street || role == Role::FormattedAddress) {
                for (const QString &line : lines(values[i]))
                    street.append(line.trimmed());
            } else if (role == Role::MoreStreet) {
                (m_columns[i].heading.contains(QStringLiteral("box"), Qt::CaseInsensitive) ? boxes
                                                                                           : more)
                    .append(oneLine(values[i]));
            } else if (role == Role::City) {
                entry[EntryField::City] = oneLine(values[i]);
            } else if (role == Role::State) {
                entry[EntryField::State] = oneLine(values[i]);
            } else if (role == Role::Zip) {
                entry[EntryField::Zip] = oneLine(values[i]);
            } else {
                // Another role in the same group, such as "Home Phone" beside "Home Street"; it
                // must not be marked here, or a number that filled no field would be lost.
                continue;
            }
            used[i] = true;
        }
        // Blank lines go first, so that the first line is not an empty one. A street of "1 High
        // St" and "Flat 2", with "Rear" in "Address 2" and "Box 12" in "PO Box", gives "1 High St"
        // and "Flat 2, Rear, Box 12".
        street.removeAll(QString());
        if (!street.isEmpty())
            entry[EntryField::AddressLine1] = street.takeFirst();
        entry[EntryField::AddressLine2] = joined(street + more + boxes, QStringLiteral(", "));
    }

    // An e-mail display name that says no more than the name or the address.
    for (qsizetype i = 0; i < m_columns.size(); ++i) {
        if (roles[i] != Role::EmailDisplayName || values[i].isEmpty())
            continue;
        bool restates
            = values[i] == display || values[i] == joined({ first, last }, QStringLiteral(" "));
        for (qsizetype k = 0; k < count; ++k) {
            // Any e-mail of the row counts, not just the one in the field, and in any letter case:
            // a display name with the address in brackets after the name adds nothing.
            if (roles[k] == Role::Email && !values[k].isEmpty()
                && values[i].contains(values[k], Qt::CaseInsensitive))
                restates = true;
        }
        used[i] = restates;
    }

    QStringList notes;
    for (qsizetype i = 0; i < count; ++i) {
        // The first filled notes column opens the notes without a label and keeps its line breaks.
        // The loop stops there, so a second one, "Comments" say, becomes a labelled line below.
        if (roles[i] == Role::Notes && !values[i].isEmpty() && !used[i]) {
            notes.append(lines(values[i]).join(CrLf));
            used[i] = true;
            break;
        }
    }
    for (qsizetype i = 0; i < count; ++i) {
        // A used cell still has something to say when it held several values: those after the
        // first.
        QString value = used[i] ? rest[i] : values[i];
        if (value.isEmpty())
            continue;
        const Column column = i < m_columns.size() ? m_columns[i] : Column();
        if (!column.placeholder.isEmpty() && value.toLower() == column.placeholder)
            continue;
        if (column.role == Role::Groups) {
            QStringList groups = value.split(Several);
            // The group Google gives to contacts in general says nothing of this one: "Friends :::
            // * myContacts" leaves "Friends", and the mark alone leaves no line.
            groups.removeIf([](const QString &g) {
                return g.trimmed().compare(QStringLiteral("* myContacts"), Qt::CaseInsensitive)
                    == 0;
            });
            value = groups.join(Several);
            if (value.isEmpty())
                continue;
        }
        // A cell without a heading is named by its place counted from 1, so index 4 becomes
        // "Column 5".
        QString label
            = column.heading.isEmpty() ? QStringLiteral("Column %1").arg(i + 1) : column.heading;
        if (const QString kind = kinds.value(column.group);
            !column.group.isEmpty() && !kind.isEmpty())
            label += QStringLiteral(" (") + kind + u')';
        // Put on one line, so that each line of the notes below the opening text is one labelled
        // value, such as "Phone 2 - Value (Mobile): 555-0100".
        notes.append(label + QStringLiteral(": ") + oneLine(value));
    }
    entry[EntryField::Notes] = notes.join(CrLf);
    return result;
}

// One field that is not valid UTF-8, such as a lone byte 0xE9, has its whole row read as
// Windows-1252. The flag is set here and never cleared, so later calls given the same flag skip
// the check and read their rows the same way.
QStringList csvRowText(const QByteArrayList &fields, bool &windows1252)
{
    if (!windows1252) {
        for (const QByteArray &field : fields) {
            if (!isValidUtf8(field)) {
                windows1252 = true;
                break;
            }
        }
    }
    QStringList texts;
    texts.reserve(fields.size());
    for (const QByteArray &field : fields)
        texts.append(windows1252 ? fromWindows1252(field) : QString::fromUtf8(field));
    return texts;
}
