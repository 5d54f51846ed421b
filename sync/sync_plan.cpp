#include "sync_plan.h"

#include "entry_merge.h"

#include <QHash>
#include <QSet>
#include <QUuid>

namespace {

using Kind = SyncAction::Kind;

// Names are one contact exactly when they are one file: letter case ignored by simple case
// folding, nothing else.
QString keyOf(const EntryName &name) { return name.toCaseFolded(); }

// The action for one contact both sides hold: `here` and `there` merged on `base`.
SyncAction merge(const QString &href, const QByteArray &etag, const QString &uid, const Entry &base,
    const Entry &here, const Entry &there)
{
    SyncAction action;
    action.href = href;
    action.etag = etag;
    action.uid = uid;
    action.base = base;
    action.fields = mergedFields(base, here, there);
    action.name = here.name();
    action.writeHere = action.fields.fields != here.fields;
    action.pushThere = action.fields.fields != there.fields;
    action.kind = action.writeHere && action.pushThere ? Kind::Merged
        : action.writeHere                             ? Kind::Pulled
        : action.pushThere                             ? Kind::Pushed
                                                       : Kind::InStep;
    return action;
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

SyncPlan planSync(const SyncPlanInput &input, QString (*uidOf)(const EntryName &))
{
    SyncPlan plan;
    QHash<QString, qsizetype> hereByKey, thereByHref;
    for (qsizetype i = 0; i < input.here.size(); ++i)
        hereByKey.insert(keyOf(input.here[i].name), i);
    for (qsizetype i = 0; i < input.there.size(); ++i)
        thereByHref.insert(input.there[i].href, i);
    QSet<qsizetype> hereTaken, thereTaken;
    QSet<QString> hrefsInUse;
    for (const RemoteContact &card : input.there)
        hrefsInUse.insert(card.href);

    // The names the server's cards have, to find two cards of one name.
    QHash<QString, int> cardsOfName;
    for (const RemoteContact &card : input.there) {
        if (card.skip.isEmpty())
            ++cardsOfName[keyOf(card.fields.name())];
    }
    const auto hereFor = [&](const EntryName &name) -> const LocalContact * {
        const auto at = hereByKey.constFind(keyOf(name));
        if (at == hereByKey.cend())
            return nullptr;
        hereTaken.insert(*at);
        return &input.here[*at];
    };
    // Whether another contact holds the name: then a card must not take it here.
    QSet<QString> agreedKeys;
    for (const SyncedContact &contact : input.base)
        agreedKeys.insert(keyOf(contact.name));

    // Contacts agreed before: followed by their href.
    for (const SyncedContact &was : input.base) {
        const auto thereAt = thereByHref.constFind(was.href);
        const RemoteContact *there
            = thereAt == thereByHref.cend() ? nullptr : &input.there[*thereAt];
        if (there)
            thereTaken.insert(*thereAt);
        const LocalContact *here = hereFor(was.name);
        if (here && !here->problem.isEmpty()) {
            plan.actions.append(leftAlone(was.href, was.name, here->problem, true));
            continue;
        }
        if (there && !there->skip.isEmpty()) {
            plan.actions.append(leftAlone(was.href, was.name, there->skip));
            continue;
        }
        if (!here && !there) {
            SyncAction gone;
            gone.kind = Kind::Gone;
            gone.href = was.href;
            gone.name = was.name;
            plan.actions.append(gone);
            continue;
        }
        const bool changedThere = there && there->etag != was.etag;
        const bool changedHere = here && here->fields.fields != was.fields.fields;
        if (!here) {
            SyncAction action;
            action.href = was.href;
            action.uid = there->uid;
            action.etag = there->etag;
            action.base = was.fields;
            action.fields = there->fields;
            action.name = there->fields.name();
            if (!changedThere) {
                action.kind = Kind::DeletedThere;
                action.name = was.name;
            } else if (hereByKey.contains(keyOf(action.name))) {
                // Edited there under a name that another entry here holds.
                action = leftAlone(was.href, action.name,
                    QStringLiteral("deleted here and renamed on the server to the name of "
                                   "another entry"));
            } else {
                // An edit beats a deletion: the contact comes back.
                action.kind = Kind::Pulled;
                action.writeHere = true;
            }
            plan.actions.append(action);
            continue;
        }
        if (!there) {
            SyncAction action;
            action.href = was.href;
            action.uid = was.uid;
            action.name = was.name;
            action.base = was.fields;
            action.fields = here->fields;
            if (changedHere) {
                action.kind = Kind::Pushed;
                action.pushThere = true; // a new card at the same href: If-None-Match
            } else {
                action.kind = Kind::DeletedHere;
            }
            plan.actions.append(action);
            continue;
        }
        const Entry &thereFields = changedThere ? there->fields : was.fields;
        if (keyOf(thereFields.name()) != keyOf(was.name)) {
            // Renamed on the server.
            const EntryName newName = thereFields.name();
            if (hereByKey.contains(keyOf(newName)) || agreedKeys.contains(keyOf(newName))
                || cardsOfName.value(keyOf(newName)) > 1) {
                plan.actions.append(leftAlone(was.href, newName,
                    QStringLiteral("renamed on the server from %1 to the name of another "
                                   "contact")
                        .arg(was.name)));
                continue;
            }
            SyncAction pulled;
            pulled.kind = Kind::Pulled;
            pulled.href = was.href;
            pulled.etag = there->etag;
            pulled.uid = there->uid;
            pulled.name = newName;
            pulled.base = was.fields;
            pulled.fields = thereFields;
            pulled.writeHere = true;
            if (!changedHere) {
                pulled.renamedFrom = was.name;
                plan.actions.append(pulled);
                continue;
            }
            // The old entry was edited here since: both stay, the old one as a new card. Its
            // UID cannot be the one its name gives: the renamed card may hold that one.
            plan.actions.append(pulled);
            SyncAction kept;
            kept.kind = Kind::Pushed;
            kept.uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
            kept.href = hrefForUid(input.collectionPath, kept.uid);
            kept.name = was.name;
            kept.fields = here->fields;
            kept.pushThere = true;
            plan.actions.append(kept);
            continue;
        }
        plan.actions.append(
            merge(was.href, there->etag, there->uid, was.fields, here->fields, thereFields));
    }

    // Cards new on the server: one with the name of an entry new here is that contact.
    for (qsizetype i = 0; i < input.there.size(); ++i) {
        if (thereTaken.contains(i))
            continue;
        const RemoteContact &card = input.there[i];
        const EntryName name = card.fields.name();
        if (!card.skip.isEmpty()) {
            plan.actions.append(leftAlone(card.href, QString(), card.skip));
            continue;
        }
        const QString key = keyOf(name);
        if (cardsOfName.value(key) > 1) {
            plan.actions.append(leftAlone(
                card.href, name, QStringLiteral("another card on the server has the same name")));
            continue;
        }
        if (agreedKeys.contains(key)) {
            plan.actions.append(leftAlone(card.href, name,
                QStringLiteral("the entry of this name is another card's contact")));
            continue;
        }
        const auto hereAt = hereByKey.constFind(key);
        if (hereAt != hereByKey.cend()) {
            hereTaken.insert(*hereAt);
            const LocalContact &here = input.here[*hereAt];
            if (!here.problem.isEmpty()) {
                plan.actions.append(leftAlone(card.href, here.name, here.problem, true));
                continue;
            }
            plan.actions.append(
                merge(card.href, card.etag, card.uid, Entry(), here.fields, card.fields));
            continue;
        }
        SyncAction pulled;
        pulled.kind = Kind::Pulled;
        pulled.href = card.href;
        pulled.etag = card.etag;
        pulled.uid = card.uid;
        pulled.name = name;
        pulled.fields = card.fields;
        pulled.writeHere = true;
        plan.actions.append(pulled);
    }

    // Entries new here.
    for (qsizetype i = 0; i < input.here.size(); ++i) {
        if (hereTaken.contains(i))
            continue;
        const LocalContact &here = input.here[i];
        if (!here.problem.isEmpty()) {
            plan.actions.append(leftAlone(QString(), here.name, here.problem, true));
            continue;
        }
        if (cardsOfName.value(keyOf(here.name)) > 1) {
            plan.actions.append(leftAlone(QString(), here.name,
                QStringLiteral("several cards on the server have this name")));
            continue;
        }
        SyncAction pushed;
        pushed.kind = Kind::Pushed;
        pushed.uid = uidOf(here.name);
        pushed.href = hrefForUid(input.collectionPath, pushed.uid);
        if (hrefsInUse.contains(pushed.href)) {
            pushed.uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
            pushed.href = hrefForUid(input.collectionPath, pushed.uid);
        }
        pushed.name = here.name;
        pushed.fields = here.fields;
        pushed.pushThere = true;
        plan.actions.append(pushed);
    }

    int deletesThere = 0, deletesHere = 0;
    for (const SyncAction &action : plan.actions) {
        deletesThere += action.kind == Kind::DeletedThere;
        deletesHere += action.kind == Kind::DeletedHere;
    }
    if (input.here.isEmpty() && deletesThere > 0)
        plan.emptiedHere = deletesThere;
    if (input.there.isEmpty() && deletesHere > 0)
        plan.emptiedThere = deletesHere;
    return plan;
}
