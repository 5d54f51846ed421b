/*
 * Maps the rows of another program's CSV export to entries. ofHeader decodes the header, and
 * classify gives each heading a role, a rank and often a group. For each row, entryOf builds a
 * RowMapping, which settles what the numbered values are, fills the name, phone, fax, e-mail and
 * address fields, and writes what is left into the notes. The steps share m_used, which marks
 * values already placed or found redundant, so the notes have to come last.
 */
#include "other_programs_csv.h"

#include "charset.h"
#include "field_lines.h"

#include <QHash>
#include <QRegularExpression>
#include <optional>

namespace {

using Role = OtherProgramsCsv::Role;
using Column = OtherProgramsCsv::Column;

const QString CrLf = QStringLiteral("\r\n");
// Google Contacts puts several values of one kind into one cell, separated so.
const QString Several = QStringLiteral(" ::: ");

// Among filled columns of one role the lowest rank wins: 0 for home or an unmarked heading, 1 for
// other kinds, 2 for work.
struct Meaning
{
    Role role;
    int rank = 0;
};

// The headings without a kind of their own, in lower case: the name columns of every exporter,
// Outlook's, Thunderbird's, Yahoo's and Apple's phone and e-mail columns, and a spreadsheet's.
const QHash<QString, Meaning> &plainHeadings()
{
    static const QHash<QString, Meaning> headings = [] {
        QHash<QString, Meaning> h;
        // The names must be in lower case, as classify looks them up that way. A name added twice
        // keeps its last meaning, because insert replaces.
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
        // With "Phone" and "Mobile" both filled, rank 0 puts the first into the phone field and
        // the second goes to the notes.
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
        add({ "initials" }, Role::Initials);
        add({ "group membership", "labels" }, Role::Groups);
        return h;
    }();
    return headings;
}

// Headings of a home, other or business address or phone: "Home Street", "Business Fax",
// Thunderbird's "Work ZipCode", Outlook's "Other Address PO Box".
std::optional<Meaning> prefixedHeading(const QString &heading, QString &group)
{
    // The number is the rank that every column with this prefix gets. No prefix is the start of
    // another, so their order here does not matter.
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
        // "home street" leaves "street" and gets the group "home", which later ties it to "home
        // city". An unknown rest returns before `group` is written, so classify can pass in the
        // column's own group.
        const auto role = rest.constFind(heading.sliced(prefix.size()));
        if (role == rest.cend())
            return std::nullopt;
        group = prefix.trimmed();
        return Meaning { *role, rank };
    }
    return std::nullopt;
}

// Google's numbered groups: "E-mail 1 - Value", "Phone 2 - Type", "Address 1 - Street",
// "Organization 1 - Name"; the newer header says "Label" where the older says "Type".
bool numberedHeading(const QString &heading, Column &column)
{
    // "phone 2 - type" gives the section "phone", the group "phone 2" and the field "type". The
    // section tells what sort of value it is, the group which columns belong together.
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
    // Tested before the sections, since an address or an organization can have a kind column too.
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
    // The values are in lower case because notes() lowers the cell before it compares. A heading
    // not listed here gives an empty string, which notes() reads as no placeholder.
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
    return placeholders.value(heading);
}

// Tries the exact heading first, then the prefixes, then the numbered form. Exact has to win:
// "work email" is known only there, and prefixedHeading would refuse it. The heading keeps its own
// letter case for labels in the notes; only the look-ups use lower case.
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
        // Relies on the address roles standing together in Role, from Street to FormattedAddress.
        // The shared group lets takeAddress gather plain columns such as "City" and "Zip" as one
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
    // "* Home" becomes "Home"; the mark must not show up in a label.
    const QString trimmed = kind.trimmed();
    return trimmed.startsWith(QStringLiteral("* ")) ? trimmed.sliced(2).trimmed() : trimmed;
}

int rankOfKind(const QString &kind)
{
    const QString k = kind.toLower();
    // No kind counts as home. Home is tested first, so "Home Fax" gives 0, "Work Fax" gives 2 and
    // "Mobile" gives 1.
    if (k.isEmpty() || k.contains(QStringLiteral("home")))
        return 0;
    if (k.contains(QStringLiteral("work")) || k.contains(QStringLiteral("business")))
        return 2;
    return 1;
}

} // namespace

// Columns stay in header order, empty headings included, because a row's values are matched to
// them by index.
OtherProgramsCsv::OtherProgramsCsv(const QStringList &headings)
{
    for (const QString &heading : headings)
        m_columns.append(classify(heading));
}

OtherProgramsCsv OtherProgramsCsv::ofHeader(QByteArrayList fields, bool &windows1252)
{
    // A UTF-8 byte order mark would otherwise stick to the first heading when the header is
    // decoded as Windows-1252, and that heading would match nothing. It is removed as bytes,
    // before the encoding is decided.
    if (!fields.isEmpty() && fields.front().startsWith("\xEF\xBB\xBF"))
        fields.front().remove(0, 3);
    return OtherProgramsCsv(OtherProgramsCsv::rowText(fields, windows1252));
}

bool OtherProgramsCsv::understandsAny() const
{
    for (const Column &column : m_columns) {
        if (column.role != Role::Other && column.role != Role::Unnamed)
            return true;
    }
    return false;
}

// Organization and e-mail count because takeNames uses them as the last name when a row has no
// other name.
bool OtherProgramsCsv::hasNameColumn() const
{
    for (const Column &column : m_columns) {
        switch (column.role) {
        case Role::FirstName:
        case Role::LastName:
        case Role::DisplayName:
        case Role::Organization:
        case Role::Email:
            return true;
        // The kind stands in the rows, so with the header alone only the section can tell an
        // e-mail value from a phone or another one.
        case Role::ValueOfKind:
            if (column.section == u"e-mail")
                return true;
            break;
        default:
            break;
        }
    }
    return false;
}

QStringList OtherProgramsCsv::nameHeadings()
{
    // classify gives each of these a role that hasNameColumn accepts. An addition has to keep that
    // true, so it may need a new heading in plainHeadings as well.
    return { QStringLiteral("First Name"), QStringLiteral("Given Name"),
        QStringLiteral("Last Name"), QStringLiteral("Family Name"), QStringLiteral("Surname"),
        QStringLiteral("Name"), QStringLiteral("Display Name"), QStringLiteral("Full Name"),
        QStringLiteral("Company"), QStringLiteral("Organization"),
        QStringLiteral("Organization 1 - Name"), QStringLiteral("E-mail"), QStringLiteral("Email"),
        QStringLiteral("E-mail Address"), QStringLiteral("Primary Email"),
        QStringLiteral("E-mail 1 - Value") };
}

namespace {

// One row as it becomes an entry: its values, what each column's value is in this row (a kind
// column decides for the values of its group), and which values a field or the name used up.
class RowMapping
{
public:
    RowMapping(const QList<Column> &columns, const QStringList &row);

    // Meant for one call per object: it marks values as used and fills m_result as it goes.
    CardEntry entry();

private:
    void takeKinds();
    std::optional<qsizetype> choose(Role role) const;
    QString take(qsizetype i);
    void takeNames();
    void takeAddress(qsizetype at);
    std::optional<qsizetype> addressColumn();
    void leaveOutRestatedEmailNames();
    void leaveOutRestatedInitials();
    QStringList notes();
    QString label(qsizetype i) const;

    // Held by reference, so the columns must outlive the mapping.
    const QList<Column> &m_columns;
    qsizetype m_count;
    QStringList m_values;
    // A used value is left out of the notes, apart from what m_rest holds for its cell. A value
    // that is neither used nor a known placeholder is written there, so setting this without
    // placing the value loses it.
    QList<bool> m_used;
    // Roles and ranks are copies for this row, since a kind cell can change them from one row to
    // the next.
    QList<Role> m_roles;
    QList<int> m_ranks;
    QList<QString> m_rest; // the further values of a chosen cell
    QHash<QString, QString> m_kinds; // of the numbered groups
    std::optional<qsizetype> m_displayAt;
    QString m_middle, m_display;
    CardEntry m_result;
};

// Covers the wider of header and row. With 5 headings and 7 cells m_count is 7, and the last two
// cells have no column and keep the role Unnamed. In a shorter row the missing cells are empty
// strings. m_count is declared before the lists because they are sized from it.
RowMapping::RowMapping(const QList<Column> &columns, const QStringList &row)
    : m_columns(columns)
    , m_count(std::max(columns.size(), row.size()))
    , m_values(m_count)
    , m_used(m_count, false)
    , m_roles(m_count, Role::Unnamed)
    , m_ranks(m_count, 0)
    , m_rest(m_count)
{
    // After trimming, a cell of blanks counts as empty in every later test.
    for (qsizetype i = 0; i < row.size(); ++i)
        m_values[i] = row[i].trimmed();
    takeKinds();
}

// The kinds of the numbered groups, and what each value of a kind is.
void RowMapping::takeKinds()
{
    // A loop of its own, because a kind column may stand after the value it describes. The kind is
    // marked as used since label() shows it beside the value.
    for (qsizetype i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i].role == Role::Kind) {
            m_kinds.insert(m_columns[i].group, kindText(m_values[i]));
            m_used[i] = true;
        }
    }
    for (qsizetype i = 0; i < m_columns.size(); ++i) {
        const Column &column = m_columns[i];
        m_roles[i] = column.role;
        m_ranks[i] = column.rank;
        const QString kind = m_kinds.value(column.group).toLower();
        // Only groups with a kind column are ranked by it, even when the cell is empty; the others
        // keep the rank of their heading.
        if (m_kinds.contains(column.group))
            m_ranks[i] = rankOfKind(kind);
        // A phone of kind "Work Fax" becomes Fax with rank 2. A pager stays Other, as does a value
        // of a section other than phone and e-mail, so these reach the notes under their own
        // heading.
        if (column.role == Role::ValueOfKind) {
            m_roles[i] = Role::Other;
            if (column.section == u"phone" && kind.contains(QStringLiteral("fax")))
                m_roles[i] = Role::Fax;
            else if (column.section == u"phone" && !kind.contains(QStringLiteral("pager")))
                m_roles[i] = Role::Phone;
            else if (column.section == u"e-mail")
                m_roles[i] = Role::Email;
        }
    }
}

// The first non-empty column of `role`, lowest rank first, then in column order.
std::optional<qsizetype> RowMapping::choose(Role role) const
{
    // The strict comparison keeps the leftmost column among equal ranks. Used columns are passed
    // over, so once a value is taken the next call for that role finds another.
    std::optional<qsizetype> best;
    for (qsizetype i = 0; i < m_count; ++i) {
        if (m_roles[i] == role && !m_values[i].isEmpty() && !m_used[i]
            && (!best || m_ranks[i] < m_ranks[*best]))
            best = i;
    }
    return best;
}

// The value of a chosen column, its further values of the same cell left for the notes.
QString RowMapping::take(qsizetype i)
{
    m_used[i] = true;
    QString value = m_values[i];
    // For a cell "111 ::: 222" this returns "111" and keeps "222" in m_rest, which notes() writes
    // under the same heading.
    if (const qsizetype at = value.indexOf(Several); at >= 0) {
        m_rest[i] = value.sliced(at + Several.size());
        value.truncate(at);
    }
    return oneLine(value);
}

void RowMapping::takeNames()
{
    // These refer into the entry, so the tests further down see what `fill` has written.
    Entry &entry = m_result.entry;
    QString &first = entry[EntryField::FirstName];
    QString &last = entry[EntryField::LastName];
    const auto fill = [this, &entry](EntryField field, Role role) {
        if (const std::optional<qsizetype> at = choose(role))
            entry[field] = take(*at);
    };
    // The middle and display names are only looked up here, not marked as used. A middle name is
    // therefore kept in the notes, and a display name too unless it turns out to be split or to
    // repeat the name.
    const std::optional<qsizetype> middleAt = choose(Role::MiddleName);
    m_displayAt = choose(Role::DisplayName);
    fill(EntryField::FirstName, Role::FirstName);
    fill(EntryField::LastName, Role::LastName);
    fill(EntryField::Phone, Role::Phone);
    fill(EntryField::Fax, Role::Fax);
    fill(EntryField::Email, Role::Email);
    m_middle = middleAt ? oneLine(m_values[*middleAt]) : QString();
    m_display = m_displayAt ? oneLine(m_values[*m_displayAt]) : QString();

    // Without a first or last name, the last name comes from the display name, the organization,
    // the e-mail, the phone or the fax, whichever is there first. An e-mail or number used this
    // way also stays in its own field.
    if (first.isEmpty() && last.isEmpty()) {
        if (m_displayAt) {
            // As a vCard's FN without an N: split at its last space.
            m_used[*m_displayAt] = true;
            // "Mary Ann Smith" gives "Mary Ann" and "Smith". Without a space the index is -1, so
            // sliced(0) puts the whole text into the last name.
            const qsizetype space = m_display.lastIndexOf(u' ');
            last = m_display.sliced(space + 1).trimmed();
            first = space < 0 ? QString() : m_display.first(space).trimmed();
        } else if (const std::optional<qsizetype> org = choose(Role::Organization)) {
            last = take(*org);
        } else if (!entry[EntryField::Email].isEmpty()) {
            last = entry[EntryField::Email];
        } else if (!entry[EntryField::Phone].isEmpty()) {
            last = entry[EntryField::Phone];
        } else if (!entry[EntryField::Fax].isEmpty()) {
            last = entry[EntryField::Fax];
        } else {
            // Set when nothing could serve as a name, even if the row has an address or notes.
            m_result.empty = true;
        }
    }
    if (m_displayAt && !m_used[*m_displayAt]) {
        const QString space = QStringLiteral(" ");
        // With "Ann" and "Lee", a display name "Lee, Ann" says nothing new and is left out, while
        // "Dr. Ann Lee" goes to the notes. joined skips empty parts, so a missing middle name
        // leaves no double space.
        const QStringList restated
            = { joined({ first, last }, space), joined({ first, m_middle, last }, space),
                  joined({ last, first }, QStringLiteral(", ")), joined({ last, first }, space) };
        if (restated.contains(m_display))
            m_used[*m_displayAt] = true;
    }
}

// The address: the first group with a street, city, region or postal code, home first. A
// formatted address restates the fields beside it.
std::optional<qsizetype> RowMapping::addressColumn()
{
    // Groups with at least one filled column from Street to Zip; only there is the formatted text
    // redundant.
    QHash<QString, bool> structured;
    for (qsizetype i = 0; i < m_columns.size(); ++i) {
        const Role role = m_roles[i];
        if (role >= Role::Street && role <= Role::Zip && !m_values[i].isEmpty())
            structured[m_columns[i].group] = true;
    }
    std::optional<qsizetype> addressAt;
    for (qsizetype i = 0; i < m_columns.size(); ++i) {
        const Role role = m_roles[i];
        const bool candidate = (role >= Role::Street && role <= Role::Zip)
            || (role == Role::FormattedAddress && !structured.value(m_columns[i].group));
        // The rank decides, not how complete an address is: a home city alone wins over a full
        // business address. The caller needs the index just for its group, and the other addresses
        // go to the notes.
        if (candidate && !m_values[i].isEmpty() && (!addressAt || m_ranks[i] < m_ranks[*addressAt]))
            addressAt = i;
    }
    // Done for every group, not just the chosen one, so an address that ends up in the notes is
    // not written there twice.
    for (qsizetype i = 0; i < m_columns.size(); ++i) {
        if (m_roles[i] == Role::FormattedAddress && structured.value(m_columns[i].group))
            m_used[i] = true;
    }
    return addressAt;
}

void RowMapping::takeAddress(qsizetype at)
{
    Entry &entry = m_result.entry;
    const QString group = m_columns[at].group;
    QStringList street, more, boxes;
    for (qsizetype i = 0; i < m_columns.size(); ++i) {
        // The country is passed over without being marked as used, so it appears in the notes.
        if (m_columns[i].group != group || m_values[i].isEmpty() || m_used[i]
            || m_roles[i] == Role::Country)
            continue;
        const Role role = m_roles[i];
        const QString &value = m_values[i];
        if (role == Role::Street || role == Role::FormattedAddress) {
            for (const QString &line : lines(value))
                street.append(line.trimmed());
        } else if (role == Role::MoreStreet) {
            const bool box
                = m_columns[i].heading.contains(QStringLiteral("box"), Qt::CaseInsensitive);
            (box ? boxes : more).append(oneLine(value));
        } else if (role == Role::City) {
            entry[EntryField::City] = oneLine(value);
        } else if (role == Role::State) {
            entry[EntryField::State] = oneLine(value);
        } else if (role == Role::Zip) {
            entry[EntryField::Zip] = oneLine(value);
        } else {
            // Phones and faxes with the same prefix share the group, as "Home Phone" does with
            // "Home Street". They are not part of the address and keep their state.
            continue;
        }
        m_used[i] = true;
    }
    // A street of "12 Main St" and "Floor 3" with a box "PO 5" gives "12 Main St" as the first
    // line and "Floor 3, PO 5" as the second. Boxes come last whatever the column order. takeFirst
    // needs a list that is not empty; without a street, the other parts still fill the second
    // line.
    street.removeAll(QString());
    if (!street.isEmpty())
        entry[EntryField::AddressLine1] = street.takeFirst();
    entry[EntryField::AddressLine2] = joined(street + more + boxes, QStringLiteral(", "));
}

// An e-mail display name that says no more than the name or the address.
void RowMapping::leaveOutRestatedEmailNames()
{
    // Needs the names and m_display that takeNames has set.
    const Entry &entry = m_result.entry;
    const QString name = joined(
        { entry[EntryField::FirstName], entry[EntryField::LastName] }, QStringLiteral(" "));
    for (qsizetype i = 0; i < m_columns.size(); ++i) {
        const QString &value = m_values[i];
        if (m_roles[i] != Role::EmailDisplayName || value.isEmpty())
            continue;
        bool restates = value == m_display || value == name;
        // Checks against every e-mail column, not just the chosen one, and finds the address
        // inside a longer text, such as a name with the address in brackets.
        for (qsizetype k = 0; k < m_count; ++k) {
            if (m_roles[k] == Role::Email && !m_values[k].isEmpty()
                && value.contains(m_values[k], Qt::CaseInsensitive))
                restates = true;
        }
        m_used[i] = restates;
    }
}

// Initials as Outlook fills them from the name: the first letter of the first, the middle and the
// last name, each followed by a dot ("Z.Å."). They restate the name when they are the initials of
// the first and last name, or of all three, with letter case, dots and spaces ignored.
void RowMapping::leaveOutRestatedInitials()
{
    const auto bare = [](const QString &text) {
        QString letters = text.toCaseFolded();
        letters.removeIf([](QChar c) { return c == u'.' || c.isSpace(); });
        return letters;
    };
    const auto initial = [](const QString &name) {
        // A character outside the basic plane takes two QChars; cutting after one would leave half
        // of it. An empty name gives an empty initial.
        const qsizetype length = name.size() > 1 && name[0].isHighSurrogate() ? 2 : 1;
        return name.left(length);
    };
    const Entry &entry = m_result.entry;
    const QString first = initial(entry[EntryField::FirstName]);
    const QString last = initial(entry[EntryField::LastName]);
    // For "Ann", "Beth" and "Lee" the list holds "al" and "abl", so "A.L." and "A. B. L." both
    // match, while "A.X.L." stays for the notes.
    const QStringList restated = { bare(first + last), bare(first + initial(m_middle) + last) };
    for (qsizetype i = 0; i < m_columns.size(); ++i) {
        if (m_roles[i] == Role::Initials && !m_values[i].isEmpty()
            && restated.contains(bare(m_values[i])))
            m_used[i] = true;
    }
}

QString RowMapping::label(qsizetype i) const
{
    const Column column = i < m_columns.size() ? m_columns[i] : Column();
    // A value beyond the header is named by its place counted from 1, such as "Column 6". A
    // numbered one gets its kind as well: "Phone 2 - Value (Work)".
    QString label
        = column.heading.isEmpty() ? QStringLiteral("Column %1").arg(i + 1) : column.heading;
    if (const QString kind = m_kinds.value(column.group);
        !column.group.isEmpty() && !kind.isEmpty())
        label += QStringLiteral(" (") + kind + u')';
    return label;
}

// The row's own notes, then every value nothing used, as a "Heading: value" line.
QStringList RowMapping::notes()
{
    QStringList notes;
    if (const std::optional<qsizetype> at = choose(Role::Notes)) {
        // The row's own notes keep their line breaks, all turned into CR LF, and carry no heading.
        // The other values below are flattened to one line each.
        notes.append(lines(m_values[*at]).join(CrLf));
        m_used[*at] = true;
    }
    for (qsizetype i = 0; i < m_count; ++i) {
        // A used cell adds only its further values, often none; an unused one adds everything.
        QString value = m_used[i] ? m_rest[i] : m_values[i];
        if (value.isEmpty())
            continue;
        const Column column = i < m_columns.size() ? m_columns[i] : Column();
        if (!column.placeholder.isEmpty() && value.toLower() == column.placeholder)
            continue;
        if (column.role == Role::Groups) {
            QStringList groups = value.split(Several);
            // "Family ::: * myContacts" becomes "Family". A cell with nothing but that group gives
            // no line at all.
            groups.removeIf([](const QString &g) {
                return g.trimmed().compare(QStringLiteral("* myContacts"), Qt::CaseInsensitive)
                    == 0;
            });
            value = groups.join(Several);
            if (value.isEmpty())
                continue;
        }
        notes.append(label(i) + QStringLiteral(": ") + oneLine(value));
    }
    return notes;
}

CardEntry RowMapping::entry()
{
    // The order matters: the two leaveOut steps compare with the names set here, and notes() must
    // see the final m_used.
    takeNames();
    if (const std::optional<qsizetype> at = addressColumn())
        takeAddress(*at);
    leaveOutRestatedEmailNames();
    leaveOutRestatedInitials();
    m_result.entry[EntryField::Notes] = notes().join(CrLf);
    return m_result;
}

} // namespace

CardEntry OtherProgramsCsv::entryOf(const QStringList &row) const
{
    // Each row gets a fresh mapping, so nothing carries over from one row to the next.
    return RowMapping(m_columns, row).entry();
}

QStringList OtherProgramsCsv::rowText(const QByteArrayList &fields, bool &windows1252)
{
    // The flag is both input and output. One field that is not valid UTF-8 switches the whole row
    // to Windows-1252, and a caller that passes the same flag on keeps later rows in that encoding
    // too. Rows already decoded are not redone.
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
