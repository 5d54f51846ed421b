#include "sync_plan.h"

#include "card_entry.h"
#include "entry_merge.h"
#include "field_lines.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <memory>
#include <utility>

namespace {

using Kind = SyncAction::Kind;

// Names are one contact exactly when they are one file: letter case ignored by simple case
// folding, nothing else.
QString keyOf(const EntryName &name) { return name.toCaseFolded(); }

// The action for one contact both sides hold: `here` and `there` merged on `base`.
SyncAction merge(const QString &href, const QByteArray &etag, const QString &uid, const Entry &base,
    const LocalContact &hereContact, const Entry &there)
{
    const Entry &here = hereContact.entry;
    SyncAction action;
    action.href = href;
    action.etag = etag;
    action.uid = uid;
    action.base = base;
    action.entry = mergedFields(base, here, there);
    action.name = here.name();
    action.writeHere = action.entry.fields != here.fields;
    if (!action.writeHere)
        action.file = hereContact.file;
    action.pushThere = action.entry.fields != there.fields;
    action.kind = action.writeHere && action.pushThere ? Kind::Merged
        : action.writeHere                             ? Kind::Pulled
        : action.pushThere                             ? Kind::Pushed
                                                       : Kind::InStep;
    return action;
}

// The card's fields as the entry `here` compares with them: lines of the entry's notes that
// restate the card's own properties (an import of the card made them) are the card's.
Entry besideHere(const RemoteContact &card, const Entry &here)
{
    return cardFieldsBeside(card.entry, card.propertyLines, here);
}

// What a first meet merges on. Nothing was agreed, but a card whose notes say nothing the entry's
// do not (each of their lines is one of the entry's) leaves the entry's notes as they are: no
// text of either is lost, and no line says the entry's notes again as notes "elsewhere".
Entry firstBase(const Entry &here, const Entry &there)
{
    Entry base;
    const QString &notes = there[EntryField::Notes];
    if (notes.isEmpty())
        return base;
    const QStringList hereLines = FieldLines::lines(here[EntryField::Notes]);
    for (const QString &line : FieldLines::lines(notes)) {
        if (!hereLines.contains(line))
            return base;
    }
    base[EntryField::Notes] = notes;
    return base;
}

SyncAction leftAlone(
    const QString &href, const EntryName &name, const QString &reason, bool failed = false)
{
    SyncAction action;
    action.failed = failed;
    action.kind = Kind::LeftAlone;
    action.href = href;
    action.name = name;
    action.reason = reason;
    return action;
}

// The plan made in three passes: contacts agreed before, cards new on the server, entries new
// here. Each contact is taken by one pass only.
class Planner
{
public:
    Planner(const SyncPlanInput &input, const UidSource &uids);
    SyncPlan plan();

private:
    // Contacts agreed before: followed by their href.
    void agreed(const SyncedContact &was, QList<SyncAction> &actions);
    SyncAction goneHere(const SyncedContact &was, const RemoteContact &there);
    SyncAction goneThere(const SyncedContact &was, const LocalContact &here);
    void renamedThere(const SyncedContact &was, const RemoteContact &there,
        const Entry &thereFields, const LocalContact &here, QList<SyncAction> &actions);
    // Cards new on the server: one with the name of an entry new here is that contact.
    SyncAction newThere(const RemoteContact &card);
    // Entries new here.
    SyncAction newHere(const LocalContact &here);
    const LocalContact *hereFor(const EntryName &name);
    // The cards on the server of the name `key`, those in step among them.
    int cardsOfName(const QString &key) const;
    // Whether a contact agreed before, planned or in step, holds the name `key`.
    bool agreedKey(const QString &key) const;

    const SyncPlanInput &m_input;
    const UidSource &m_uids;
    QHash<QString, qsizetype> m_hereByKey, m_thereByHref;
    QSet<qsizetype> m_hereTaken, m_thereTaken;
    QSet<QString> m_hrefsInUse;
    // The names the server's cards have, to find two cards of one name.
    QHash<QString, int> m_cardsOfName;
    // Whether another contact holds the name: then a card must not take it here.
    QSet<QString> m_agreedKeys;
};

Planner::Planner(const SyncPlanInput &input, const UidSource &uids)
    : m_input(input)
    , m_uids(uids)
{
    for (qsizetype i = 0; i < input.here.size(); ++i)
        m_hereByKey.insert(keyOf(input.here[i].name), i);
    for (qsizetype i = 0; i < input.there.size(); ++i)
        m_thereByHref.insert(input.there[i].href, i);
    for (const RemoteContact &card : input.there) {
        m_hrefsInUse.insert(card.href);
        if (card.skip.isEmpty())
            ++m_cardsOfName[keyOf(card.entry.name())];
    }
    for (const SyncedContact &contact : input.base)
        m_agreedKeys.insert(keyOf(contact.name));
}

int Planner::cardsOfName(const QString &key) const
{
    // No two contacts in step have one name: Data holds each of their entries.
    return m_cardsOfName.value(key) + int(m_input.inStep.holdsKey(key));
}

bool Planner::agreedKey(const QString &key) const
{
    return m_agreedKeys.contains(key) || m_input.inStep.holdsKey(key);
}

SyncPlan Planner::plan()
{
    SyncPlan plan;
    for (const SyncedContact &was : m_input.base)
        agreed(was, plan.actions);
    for (qsizetype i = 0; i < m_input.there.size(); ++i) {
        if (!m_thereTaken.contains(i))
            plan.actions.append(newThere(m_input.there[i]));
    }
    for (qsizetype i = 0; i < m_input.here.size(); ++i) {
        if (!m_hereTaken.contains(i))
            plan.actions.append(newHere(m_input.here[i]));
    }

    int deletesThere = 0, deletesHere = 0;
    for (const SyncAction &action : plan.actions) {
        deletesThere += action.kind == Kind::DeletedThere;
        deletesHere += action.kind == Kind::DeletedHere;
    }
    // A contact in step is on both sides: neither is empty.
    const bool noneInStep = m_input.inStep.count == 0;
    if (noneInStep && m_input.here.isEmpty() && deletesThere > 0)
        plan.emptiedHere = deletesThere;
    if (noneInStep && m_input.there.isEmpty() && deletesHere > 0)
        plan.emptiedThere = deletesHere;
    return plan;
}

const LocalContact *Planner::hereFor(const EntryName &name)
{
    const auto at = m_hereByKey.constFind(keyOf(name));
    if (at == m_hereByKey.cend())
        return nullptr;
    m_hereTaken.insert(*at);
    return &m_input.here[*at];
}

void Planner::agreed(const SyncedContact &was, QList<SyncAction> &actions)
{
    const auto thereAt = m_thereByHref.constFind(was.href);
    const RemoteContact *there
        = thereAt == m_thereByHref.cend() ? nullptr : &m_input.there[*thereAt];
    if (there)
        m_thereTaken.insert(*thereAt);
    const LocalContact *here = hereFor(was.name);
    if (here && !here->problem.isEmpty()) {
        actions.append(leftAlone(was.href, was.name, here->problem, true));
    } else if (there && !there->skip.isEmpty()) {
        actions.append(leftAlone(was.href, was.name, there->skip));
    } else if (!here && !there) {
        SyncAction gone;
        gone.kind = Kind::Gone;
        gone.href = was.href;
        gone.name = was.name;
        actions.append(gone);
    } else if (!here) {
        actions.append(goneHere(was, *there));
    } else if (!there) {
        actions.append(goneThere(was, *here));
    } else {
        const Entry thereFields
            = there->etag != was.etag ? besideHere(*there, here->entry) : was.entry;
        if (keyOf(thereFields.name()) != keyOf(was.name))
            renamedThere(was, *there, thereFields, *here, actions);
        else
            actions.append(merge(was.href, there->etag, there->uid, was.entry, *here, thereFields));
    }
}

SyncAction Planner::goneHere(const SyncedContact &was, const RemoteContact &there)
{
    SyncAction action;
    action.href = was.href;
    action.uid = there.uid;
    action.etag = there.etag;
    action.base = was.entry;
    action.entry = there.entry;
    action.name = there.entry.name();
    if (there.etag == was.etag) {
        action.kind = Kind::DeletedThere;
        action.name = was.name;
    } else if (m_hereByKey.contains(keyOf(action.name))
        || m_input.inStep.holdsKey(keyOf(action.name))) {
        // Edited there under a name that another entry here holds.
        action = leftAlone(was.href, action.name,
            QStringLiteral("deleted here and renamed on the server to the name of another entry"));
    } else {
        // An edit beats a deletion: the contact comes back.
        action.kind = Kind::Pulled;
        action.writeHere = true;
    }
    return action;
}

SyncAction Planner::goneThere(const SyncedContact &was, const LocalContact &here)
{
    SyncAction action;
    action.href = was.href;
    action.uid = was.uid;
    action.name = was.name;
    action.base = was.entry;
    action.entry = here.entry;
    action.file = here.file;
    if (here.entry.fields != was.entry.fields) {
        action.kind = Kind::Pushed;
        action.pushThere = true; // a new card at the same href: If-None-Match
    } else {
        action.kind = Kind::DeletedHere;
    }
    return action;
}

void Planner::renamedThere(const SyncedContact &was, const RemoteContact &there,
    const Entry &thereFields, const LocalContact &here, QList<SyncAction> &actions)
{
    // Renamed on the server.
    const EntryName newName = thereFields.name();
    if (m_hereByKey.contains(keyOf(newName)) || agreedKey(keyOf(newName))
        || cardsOfName(keyOf(newName)) > 1) {
        actions.append(leftAlone(was.href, newName,
            QStringLiteral("renamed on the server from %1 to the name of another contact")
                .arg(was.name)));
        return;
    }
    SyncAction pulled;
    pulled.kind = Kind::Pulled;
    pulled.href = was.href;
    pulled.etag = there.etag;
    pulled.uid = there.uid;
    pulled.name = newName;
    pulled.base = was.entry;
    pulled.entry = thereFields;
    pulled.writeHere = true;
    if (here.entry.fields == was.entry.fields) {
        pulled.renamedFrom = was.name;
        actions.append(pulled);
        return;
    }
    // The old entry was edited here since: both stay, the old one as a new card. Its UID cannot
    // be the one its name gives: the renamed card may hold that one.
    actions.append(pulled);
    SyncAction kept;
    kept.kind = Kind::Pushed;
    kept.uid = m_uids.fresh();
    kept.href = hrefForUid(m_input.collectionPath, kept.uid);
    kept.name = was.name;
    kept.entry = here.entry;
    kept.file = here.file;
    kept.pushThere = true;
    actions.append(kept);
}

SyncAction Planner::newThere(const RemoteContact &card)
{
    const EntryName name = card.entry.name();
    if (!card.skip.isEmpty())
        return leftAlone(card.href, QString(), card.skip);
    const QString key = keyOf(name);
    if (cardsOfName(key) > 1)
        return leftAlone(
            card.href, name, QStringLiteral("another card on the server has the same name"));
    if (agreedKey(key))
        return leftAlone(
            card.href, name, QStringLiteral("the entry of this name is another card's contact"));
    const auto hereAt = m_hereByKey.constFind(key);
    if (hereAt != m_hereByKey.cend()) {
        m_hereTaken.insert(*hereAt);
        const LocalContact &here = m_input.here[*hereAt];
        if (!here.problem.isEmpty())
            return leftAlone(card.href, here.name, here.problem, true);
        const Entry there = besideHere(card, here.entry);
        return merge(card.href, card.etag, card.uid, firstBase(here.entry, there), here, there);
    }
    SyncAction pulled;
    pulled.kind = Kind::Pulled;
    pulled.href = card.href;
    pulled.etag = card.etag;
    pulled.uid = card.uid;
    pulled.name = name;
    pulled.entry = card.entry;
    pulled.writeHere = true;
    return pulled;
}

SyncAction Planner::newHere(const LocalContact &here)
{
    if (!here.problem.isEmpty())
        return leftAlone(QString(), here.name, here.problem, true);
    if (cardsOfName(keyOf(here.name)) > 1)
        return leftAlone(
            QString(), here.name, QStringLiteral("several cards on the server have this name"));
    SyncAction pushed;
    pushed.kind = Kind::Pushed;
    pushed.uid = m_uids.ofName(here.name);
    pushed.href = hrefForUid(m_input.collectionPath, pushed.uid);
    if (m_hrefsInUse.contains(pushed.href) || m_input.inStep.holdsHref(pushed.href)) {
        pushed.uid = m_uids.fresh();
        pushed.href = hrefForUid(m_input.collectionPath, pushed.uid);
    }
    pushed.name = here.name;
    pushed.entry = here.entry;
    pushed.file = here.file;
    pushed.pushThere = true;
    return pushed;
}

} // namespace

Entry mergedFields(const Entry &base, const Entry &here, const Entry &there)
{
    Entry merged = mergedEntry(base, here, there);
    // A name spelled anew on the server alone (another letter case) is taken, as any field is.
    for (const EntryField name : { EntryField::FirstName, EntryField::LastName }) {
        if (here[name] == base[name])
            merged[name] = there[name];
    }
    return merged;
}

QString hrefForUid(const QString &collectionPath, const QString &uid)
{
    return collectionPath + uid + QStringLiteral(".vcf");
}

namespace {

template <typename T> void dropAt(QList<T> &list, const QSet<qsizetype> &drop)
{
    qsizetype kept = 0;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (drop.contains(i))
            continue;
        if (kept != i)
            list[kept] = std::move(list[i]);
        ++kept;
    }
    list.resize(kept);
    list.squeeze();
}

// Whether the plan would leave `was` as it is: Data's entry and the server's card are those
// agreed, read or not.
bool inStep(const SyncedContact &was, const LocalContact *here, const RemoteContact *there)
{
    return here && there && here->problem.isEmpty() && was.file && here->file == was.file
        && here->name == was.name && here->entry.fields == was.entry.fields && there->skip.isEmpty()
        && !was.etag.isEmpty() && there->etag == was.etag && there->uid == was.uid
        && there->propertyLines.isEmpty() && was.entry.name() == was.name;
}

// Whether both sides still stand for the record at `index`: the entry file found as it was when
// they agreed and not read, the card with the agreed ETag and not fetched.
bool standsFor(const StateRecords &agreed, qsizetype index, const LocalContact *here,
    const RemoteContact *there)
{
    const StateRecords::Record &was = agreed.records[index];
    return here && there && here->agreed == index && there->agreed == index
        && here->problem.isEmpty() && was.file && here->file == was.file && was.hasEtag
        && was.namedByFields && there->skip.isEmpty() && there->propertyLines.isEmpty()
        && here->name == agreed.name(index) && there->etag == agreed.etag(index);
}

// The contacts left to plan get the fields their records hold.
void decodeAgreed(const StateRecords &agreed, SyncPlanInput &input)
{
    for (LocalContact &here : input.here) {
        if (here.agreed >= 0)
            here.entry = agreed.contact(std::exchange(here.agreed, -1)).entry;
    }
    for (RemoteContact &there : input.there) {
        if (there.agreed < 0)
            continue;
        const SyncedContact was = agreed.contact(std::exchange(there.agreed, -1));
        there.uid = was.uid;
        there.entry = was.entry;
    }
}

// The records last agreed as the setting aside looks at them, by their index.
struct AgreedRecords
{
    qsizetype count = 0;
    std::function<QString(qsizetype)> name, href;
    // Whether the record is in step already, its contact on neither list.
    std::function<bool(qsizetype)> setAside;
    std::function<bool(qsizetype, const LocalContact *, const RemoteContact *)> inStep;
    std::function<SyncedContact(qsizetype)> record;
};

// The names and hrefs of the contacts in step that setAsideWhere finds on the lists.
struct FoundInStep
{
    QSet<QString> keys, hrefs;
};

QList<qsizetype> setAsideWhere(
    const AgreedRecords &agreed, SyncPlanInput &input, FoundInStep &found)
{
    QHash<QString, qsizetype> hereByName, thereByHref;
    for (qsizetype i = 0; i < input.here.size(); ++i)
        hereByName.insert(input.here[i].name, i);
    for (qsizetype i = 0; i < input.there.size(); ++i)
        thereByHref.insert(input.there[i].href, i);
    QList<qsizetype> kept;
    kept.reserve(agreed.count);
    QSet<qsizetype> keptHere, keptThere;
    for (qsizetype i = 0; i < agreed.count; ++i) {
        if (agreed.setAside(i)) {
            kept.append(i);
            continue;
        }
        const QString name = agreed.name(i), href = agreed.href(i);
        const qsizetype hereAt = hereByName.value(name, -1);
        const qsizetype thereAt = thereByHref.value(href, -1);
        if (agreed.inStep(i, hereAt < 0 ? nullptr : &input.here[hereAt],
                thereAt < 0 ? nullptr : &input.there[thereAt])) {
            kept.append(i);
            keptHere.insert(hereAt);
            keptThere.insert(thereAt);
            found.keys.insert(keyOf(name));
            found.hrefs.insert(href);
        } else {
            input.base.append(agreed.record(i));
        }
    }
    dropAt(input.here, keptHere);
    dropAt(input.there, keptThere);
    kept.squeeze();
    return kept;
}

} // namespace

QList<SyncedContact> setAsideInStep(const QList<SyncedContact> &agreed, SyncPlanInput &input)
{
    const auto found = std::make_shared<FoundInStep>();
    const QList<qsizetype> indexes = setAsideWhere(
        { agreed.size(), [&](qsizetype i) { return agreed[i].name; },
            [&](qsizetype i) { return agreed[i].href; }, [](qsizetype) { return false; },
            [&](qsizetype i, const LocalContact *here, const RemoteContact *there) {
                return inStep(agreed[i], here, there);
            },
            [&](qsizetype i) { return agreed[i]; } },
        input, *found);
    input.inStep
        = { indexes.size(), [found](const QString &key) { return found->keys.contains(key); },
              [found](const QString &href) { return found->hrefs.contains(href); } };
    // Most contacts are in step: a list grown record by record would hold half as many again.
    QList<SyncedContact> kept;
    kept.reserve(indexes.size());
    for (const qsizetype i : indexes)
        kept.append(agreed[i]);
    return kept;
}

SyncPlan planSync(const SyncPlanInput &input, const UidSource &uids)
{
    return Planner(input, uids).plan();
}

QList<qsizetype> setAsideInStep(
    const StateRecords &agreed, const std::vector<bool> &inStep, SyncPlanInput &input)
{
    const auto found = std::make_shared<FoundInStep>();
    const auto setAside = [&inStep](qsizetype i) { return inStep[std::size_t(i)]; };
    const QList<qsizetype> kept
        = setAsideWhere({ agreed.records.size(), [&](qsizetype i) { return agreed.name(i); },
                            [&](qsizetype i) { return agreed.href(i); }, setAside,
                            [&](qsizetype i, const LocalContact *here, const RemoteContact *there) {
                                return standsFor(agreed, i, here, there);
                            },
                            [&](qsizetype i) { return agreed.contact(i); } },
            input, *found);
    input.inStep = { kept.size(),
        [&agreed, setAside, found](const QString &key) {
            const QList<qsizetype> named = agreed.withKey(key);
            return found->keys.contains(key) || std::any_of(named.begin(), named.end(), setAside);
        },
        [&agreed, setAside, found](const QString &href) {
            const qsizetype at = agreed.withHref(href);
            return found->hrefs.contains(href) || (at >= 0 && setAside(at));
        } };
    decodeAgreed(agreed, input);
    return kept;
}
