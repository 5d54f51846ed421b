#pragma once

#include "entry_file.h"
#include "state_records.h"
#include "sync_state.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

// An entry of Data as a sync finds it.
struct LocalContact
{
    EntryName name;
    Entry entry;
    QString problem; // why it cannot be read, empty when it was read
    std::optional<EntryFileStatus> file
        = std::nullopt; // the file that holds `fields`, where its status is known
    // The record of the loaded state whose fields the file holds, not yet decoded into `entry`;
    // -1 when `entry` holds the fields.
    qsizetype agreed = -1;
};

// A card of the address book as a sync finds it. A card not fetched again (its ETag is the one
// last agreed) has the fields last agreed.
struct RemoteContact
{
    QString href;
    QByteArray etag;
    QString uid;
    Entry entry;
    QString skip; // why the card is no entry; empty when it is one
    // The notes' lines that restate the card's own properties (ServerCard::propertyLines), for a
    // card fetched that an entry here may be; none for the others.
    QStringList propertyLines = {};
    // The record of the loaded state whose uid and fields the card has (its ETag is the one
    // agreed), not yet decoded into `uid` and `entry`; -1 when they hold them.
    qsizetype agreed = -1;
};

// What one contact needs. A contact in step needs nothing but keeps its record.
struct SyncAction
{
    enum class Kind { InStep, Pulled, Pushed, Merged, DeletedHere, DeletedThere, LeftAlone, Gone };
    Kind kind = Kind::InStep;
    QString href;
    QByteArray etag; // the server's version a write must find (If-Match); empty: If-None-Match
    QString uid;
    EntryName name; // the entry's name afterwards (or the one deleted)
    EntryName renamedFrom; // the entry a card renamed on the server moves from, deleted here
    Entry base; // the fields last agreed, the base of a merge after a refused write
    Entry entry; // the fields both sides hold afterwards
    bool writeHere = false;
    // The entry file that holds `fields` already, when the sync does not write it.
    std::optional<EntryFileStatus> file = std::nullopt;
    bool pushThere = false; // the server's card gets `fields`: patched, or new when etag is empty
    QString reason; // why a contact is left alone
    bool failed = false; // left alone because its entry cannot be read: not in step
};

struct SyncPlan
{
    QList<SyncAction> actions;
    // When one side has no contact left but the other still holds some that were agreed: how
    // many a sync would delete on the other side. 0 otherwise.
    int emptiedHere = 0;
    int emptiedThere = 0;
};

// Merges field by field: a field changed on one side only takes that side's text; one changed
// differently on both keeps `here`'s text, and `there`'s goes into the notes as a line
// "<Field label> elsewhere: <text>", never twice.
Entry mergedFields(const Entry &base, const Entry &here, const Entry &there);

// The contacts in step on both sides, kept out of the plan's lists, as the rules that look at
// every contact (a name taken, an href in use, two cards of one name) ask about them.
struct InStepContacts
{
    qsizetype count = 0;
    // Whether one of them has the case-folded name `key`, or its card at `href`.
    std::function<bool(const QString &key)> holdsKey = [](const QString &) { return false; };
    std::function<bool(const QString &href)> holdsHref = [](const QString &) { return false; };
};

struct SyncPlanInput
{
    QList<SyncedContact> base;
    QList<LocalContact> here;
    QList<RemoteContact> there;
    QString collectionPath; // ending in "/"
    InStepContacts inStep = {};
};

// Moves the contacts of `agreed` that are in step on both sides (the entry file found as it was
// when they agreed, the card with the agreed ETag) out of the plan: `input.base` gets the others,
// `input.here` and `input.there` lose theirs, `input.inStep` says what the plan still needs of
// them. Gives their records, which stay as they are: planning them would change nothing.
QList<SyncedContact> setAsideInStep(const QList<SyncedContact> &agreed, SyncPlanInput &input);

// setAsideInStep for a loaded state whose records are not decoded: the contacts in step are those
// of the records `inStep` flags, which neither `input.here` nor `input.there` holds, and those
// whose entry and card both still stand for their record (LocalContact::agreed and
// RemoteContact::agreed). Gives the indexes of their records; decodes what the plan gets.
// `input.inStep` looks at `agreed` and `inStep`, which must outlive the plan.
QList<qsizetype> setAsideInStep(
    const StateRecords &agreed, const std::vector<bool> &inStep, SyncPlanInput &input);

// Where the UIDs of new cards come from: the one a name gives, so that the same entry pushed from
// two computers is one card, and a fresh one where that one cannot be used.
struct UidSource
{
    std::function<QString(const EntryName &)> ofName;
    std::function<QString()> fresh;
};

// What a sync does, from what was agreed last time, what Data holds and what the server holds:
// a pure function. Identity is the href once agreed; before, the name under the same-contact
// rule.
SyncPlan planSync(const SyncPlanInput &input, const UidSource &uids);

// The href of a new card with `uid` in the collection.
QString hrefForUid(const QString &collectionPath, const QString &uid);
