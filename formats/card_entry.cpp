#include "card_entry.h"

#include "entry_merge.h"
#include "field_lines.h"
#include "vcard_value.h"

#include <QHash>
#include <QStringList>
#include <optional>

namespace {

const QString CrLf = QStringLiteral("\r\n");

using FieldLines::joined;
using FieldLines::lines;
using FieldLines::oneLine;
using VCardValue::components;
using VCardValue::rawParts;
using VCardValue::unescaped;

QString text(const VCardProperty &property) { return oneLine(unescaped(property.value)); }

QString telephone(const VCardProperty &property)
{
    // A tel: URI gives its number. Some programs write the scheme twice ("tel:tel:+34..."), and
    // the field must not keep a scheme either way: written back as text and read again, it would
    // lose it then.
    QString number = text(property);
    while (number.startsWith(QStringLiteral("tel:"), Qt::CaseInsensitive))
        number = number.sliced(4).trimmed();
    return number;
}

// Street lines, extended address, post office box, locality, region, postal code, country. The
// street may be a list (items separated by commas that are not escaped, as 4.0 has it) and each
// item may hold line breaks: every item's every line is a street line.
QStringList addressParts(const VCardProperty &address)
{
    const QStringList parts = components(address.value, 7);
    QStringList flat;
    for (const QStringView item : rawParts(rawParts(address.value, u';', 3)[2], u',')) {
        for (const QString &line : lines(unescaped(item)))
            flat.append(line.trimmed());
    }
    flat << oneLine(parts[1]) << oneLine(parts[0]);
    for (qsizetype k = 3; k < 7; ++k)
        flat.append(oneLine(parts[k]));
    return flat;
}

QString label(const VCardProperty &property)
{
    static const QHash<QByteArray, QString> labels = {
        { "TEL", QStringLiteral("Phone") },
        { "EMAIL", QStringLiteral("E-mail") },
        { "ADR", QStringLiteral("Address") },
        { "ORG", QStringLiteral("Organization") },
        { "TITLE", QStringLiteral("Title") },
        { "ROLE", QStringLiteral("Role") },
        { "NICKNAME", QStringLiteral("Nickname") },
        { "FN", QStringLiteral("Full name") },
        { "N", QStringLiteral("Name") },
        { "URL", QStringLiteral("Web page") },
        { "BDAY", QStringLiteral("Birthday") },
        { "ANNIVERSARY", QStringLiteral("Anniversary") },
        { "CATEGORIES", QStringLiteral("Categories") },
        { "NOTE", QStringLiteral("Note") },
        { "LABEL", QStringLiteral("Label") },
    };
    QString name = labels.value(property.name, property.spelling);
    QStringList types;
    for (const QByteArray &type : property.types) {
        if (type != "pref" && type != "voice" && type != "internet")
            types.append(QString::fromUtf8(type));
    }
    if (!types.isEmpty())
        name += QStringLiteral(" (") + types.join(QStringLiteral(", ")) + u')';
    return name;
}

// The index of the preferred property among `indices` (the lowest PREF, the first of equals),
// else the first, else none.
std::optional<qsizetype> chosen(const QList<qsizetype> &indices, const QList<VCardProperty> &all)
{
    std::optional<qsizetype> best;
    for (const qsizetype i : indices) {
        const int pref = all[i].pref;
        if (pref > 0 && (!best || all[*best].pref == 0 || pref < all[*best].pref))
            best = i;
    }
    if (!best && !indices.isEmpty())
        best = indices.front();
    return best;
}

bool isDropped(const VCardProperty &property)
{
    const QByteArray &n = property.name;
    return property.binary || n == "PRODID" || n == "VERSION" || n == "REV" || n == "UID";
}

} // namespace

CardFieldSources fieldSourcesOf(const VCard &card)
{
    const QList<VCardProperty> &all = card.properties;
    CardFieldSources sources;
    QList<qsizetype> voices, faxes, addresses;
    for (qsizetype i = 0; i < all.size(); ++i) {
        const QByteArray &name = all[i].name;
        // An empty phone or e-mail is no phone or e-mail: it neither fills a field nor names.
        if ((name == "TEL" || name == "EMAIL") && text(all[i]).isEmpty())
            continue;
        if (name == "TEL") {
            sources.phones.append(i);
            if (all[i].hasType("fax"))
                faxes.append(i);
            else if (!all[i].hasType("pager"))
                voices.append(i);
        } else if (name == "EMAIL") {
            sources.emails.append(i);
        } else if (name == "ADR") {
            addresses.append(i);
        } else if (name == "N" && !sources.n) {
            sources.n = i;
        } else if (name == "FN" && !sources.fn) {
            sources.fn = i;
        } else if (name == "ORG" && !sources.org) {
            sources.org = i;
        } else if (name == "NOTE" && !sources.note) {
            sources.note = i;
        } else if (name == "KIND" && !sources.kind) {
            sources.kind = i;
        } else if (name == "X-ABSHOWAS" && !sources.showAs) {
            sources.showAs = i;
        }
    }
    sources.phone = chosen(voices, all);
    sources.fax = chosen(faxes, all);
    sources.email = chosen(sources.emails, all);
    sources.address = chosen(addresses, all);
    return sources;
}

namespace {

// How the card is named, and which of its properties that says all of.
struct Naming
{
    bool personInN = false; // N has a part that is not empty
    bool kindSaysOrg = false;
    bool showsCompany = false;
    bool isOrganization = false;
    bool orgIsName = false; // the organization is the entry's last name
    QStringList orgParts; // the organization's name and units
};

// A card for an organization is named by the organization whole, never split as a person's name
// is: KIND:org (4.0), Apple's X-ABShowAs:COMPANY, or no person in N and FN the same as ORG.
Naming namingOf(const VCard &card, const CardFieldSources &sources, const QString &full)
{
    const QList<VCardProperty> &all = card.properties;
    Naming naming;
    naming.orgParts
        = sources.org ? components(all[*sources.org].value, 1) : QStringList { QString() };
    const QString company = oneLine(naming.orgParts.front());
    if (sources.n) {
        for (const QString &part : components(all[*sources.n].value, 5))
            naming.personInN = naming.personInN || !oneLine(part).isEmpty();
    }
    const auto says = [&](std::optional<qsizetype> source, QStringView word) {
        return source && text(all[*source]).compare(word, Qt::CaseInsensitive) == 0;
    };
    naming.kindSaysOrg = says(sources.kind, u"org");
    naming.showsCompany = says(sources.showAs, u"company");
    naming.isOrganization
        = (naming.kindSaysOrg || naming.showsCompany || (!naming.personInN && full == company))
        && !(company.isEmpty() && full.isEmpty());
    return naming;
}

// The first and last name, from the organization, N, FN, the organization again, or the first
// e-mail or phone, the first of them that names; `result.empty` when none does.
void nameEntry(const VCard &card, const CardFieldSources &sources, const QString &full,
    Naming &naming, CardEntry &result)
{
    const QList<VCardProperty> &all = card.properties;
    QString &first = result.entry[EntryField::FirstName];
    QString &last = result.entry[EntryField::LastName];
    const QString company = oneLine(naming.orgParts.front());
    if (naming.isOrganization) {
        last = company.isEmpty() ? full : company;
        naming.orgIsName = !company.isEmpty();
    } else if (sources.n) {
        const QStringList parts = components(all[*sources.n].value, 2);
        last = oneLine(parts[0]);
        first = oneLine(parts[1]);
    }
    if (!first.isEmpty() || !last.isEmpty())
        return;
    if (!full.isEmpty()) {
        const qsizetype space = full.lastIndexOf(u' ');
        // Trimmed as the parts of N are, so that the entry written back as a card and read
        // again keeps its name: a form feed or a no-break space may follow the last space.
        last = full.sliced(space + 1).trimmed();
        first = space < 0 ? QString() : full.first(space).trimmed();
    } else if (!company.isEmpty()) {
        last = company;
        naming.orgIsName = true;
    } else {
        for (const qsizetype i : sources.emails) {
            if (last.isEmpty())
                last = text(all[i]);
        }
        for (const qsizetype i : sources.phones) {
            if (last.isEmpty())
                last = telephone(all[i]);
        }
        result.empty = last.isEmpty();
    }
}

void fillFields(const VCard &card, const CardFieldSources &sources, Entry &entry)
{
    const QList<VCardProperty> &all = card.properties;
    if (sources.address) {
        const QStringList parts = addressParts(all[*sources.address]);
        const qsizetype streetLines = parts.size() - 6;
        entry[EntryField::AddressLine1] = parts[0];
        entry[EntryField::AddressLine2]
            = joined(parts.mid(1, streetLines + 1), QStringLiteral(", "));
        entry[EntryField::City] = parts[streetLines + 2];
        entry[EntryField::State] = parts[streetLines + 3];
        entry[EntryField::Zip] = parts[streetLines + 4];
    }
    if (sources.phone)
        entry[EntryField::Phone] = telephone(all[*sources.phone]);
    if (sources.fax)
        entry[EntryField::Fax] = telephone(all[*sources.fax]);
    if (sources.email)
        entry[EntryField::Email] = text(all[*sources.email]);
}

// Whether the property at `i` says nothing the fields and the name do not. The organization that
// names the card is left out unless it says more (its units); a person in N beside it is kept.
bool isInFields(qsizetype i, const CardFieldSources &sources, const Naming &naming)
{
    const bool orgSaysMore = !joined(naming.orgParts.mid(1), QString()).trimmed().isEmpty();
    return (i == sources.n && !(naming.isOrganization && naming.personInN)) || i == sources.note
        || i == sources.phone || i == sources.fax || i == sources.email
        || (i == sources.org && naming.orgIsName && !orgSaysMore)
        || (i == sources.kind && naming.kindSaysOrg)
        || (i == sources.showAs && naming.showsCompany && naming.isOrganization);
}

// A property as the text of its notes line, empty when there is nothing to say. Of the address
// that fills the fields only its country is left, which has no field.
QString noteValue(const VCardProperty &property, bool fillsAddress, const QString &fullName)
{
    const QByteArray &name = property.name;
    if (name == "TEL")
        return telephone(property);
    if (name == "ADR") {
        const QStringList parts = addressParts(property);
        return fillsAddress ? parts.back() : joined(parts, QStringLiteral(", "));
    }
    if (name == "ORG" || name == "N") {
        QStringList parts = components(property.value, 1);
        for (QString &part : parts)
            part = oneLine(part);
        return joined(parts, QStringLiteral(", "));
    }
    const QString value = text(property);
    return name == "FN" && value == fullName ? QString() : value;
}

void addPropertyLines(
    const VCard &card, const CardFieldSources &sources, const Naming &naming, CardEntry &result)
{
    const QList<VCardProperty> &all = card.properties;
    const Entry &entry = result.entry;
    const QString fullName = joined(
        { entry[EntryField::FirstName], entry[EntryField::LastName] }, QStringLiteral(" "));
    for (qsizetype i = 0; i < all.size(); ++i) {
        const VCardProperty &property = all[i];
        if (isDropped(property)) {
            // The card's own bookkeeping is no one's data: only what a person put in is counted.
            if (property.binary)
                result.notKept.append(property.name);
            continue;
        }
        if (isInFields(i, sources, naming))
            continue;
        const bool fillsAddress = i == sources.address;
        const QString value = noteValue(property, fillsAddress, fullName);
        if (value.isEmpty())
            continue;
        result.propertyLines.append((fillsAddress ? QStringLiteral("Country") : label(property))
            + QStringLiteral(": ") + value);
    }
}

} // namespace

CardEntry entryFromCard(const VCard &card, CardNotes notesFrom)
{
    const QList<VCardProperty> &all = card.properties;
    const CardFieldSources sources = fieldSourcesOf(card);
    const QString full = sources.fn ? text(all[*sources.fn]) : QString();
    CardEntry result;
    Naming naming = namingOf(card, sources, full);
    nameEntry(card, sources, full, naming, result);
    fillFields(card, sources, result.entry);
    QStringList notes;
    if (sources.note) {
        const QString noteText = unescaped(all[*sources.note].value).trimmed();
        if (!noteText.isEmpty())
            notes.append(lines(noteText).join(CrLf));
    }
    addPropertyLines(card, sources, naming, result);
    if (notesFrom == CardNotes::EveryProperty)
        notes.append(result.propertyLines);
    result.entry[EntryField::Notes] = notes.join(CrLf);
    return result;
}

namespace {

// Whether `line` is one of `propertyLines`. A property's name is the same in any letter case, and
// servers change it (X-ABLabel comes back as X-ABLABEL), so the label of a line is too; its value
// is compared as it is.
bool isPropertyLine(const QString &line, const QStringList &propertyLines)
{
    const qsizetype colon = line.indexOf(QStringLiteral(": "));
    if (colon < 0)
        return false;
    for (const QString &property : propertyLines) {
        if (property.size() == line.size() && property.indexOf(QStringLiteral(": ")) == colon
            && QStringView(property).sliced(colon) == QStringView(line).sliced(colon)
            && QStringView(property).first(colon).compare(
                   QStringView(line).first(colon), Qt::CaseInsensitive)
                == 0)
            return true;
    }
    return false;
}

} // namespace

QString notesLessPropertyLines(const QString &notes, const QStringList &propertyLines)
{
    if (propertyLines.isEmpty() || notes.isEmpty())
        return notes;
    QStringList kept = lines(notes);
    kept.removeIf([&](const QString &line) { return isPropertyLine(line, propertyLines); });
    return kept.join(CrLf);
}

Entry cardFieldsBeside(const Entry &card, const QStringList &propertyLines, const Entry &entry)
{
    const QString &entryNotes = entry[EntryField::Notes];
    const QString entryOwn = notesLessPropertyLines(entryNotes, propertyLines);
    if (entryOwn == entryNotes)
        return card;
    Entry beside = card;
    QString &notes = beside[EntryField::Notes];
    if (entryOwn == notes) {
        notes = entryNotes;
        return beside;
    }
    for (const QString &line : lines(entryNotes)) {
        if (isPropertyLine(line, propertyLines))
            appendNoteLine(notes, line);
    }
    return beside;
}
