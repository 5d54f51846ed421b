/*
 * Sends one contact's card to the server, as a new card or as a patch of the server's own, each
 * write conditional on the version last seen. When the server refuses that condition, the card
 * there is fetched and merged with the local fields, and the loop writes again from the updated
 * action. The caller's action, record and card cache change along the way; the record is set only
 * once both sides agree.
 */
#include "card_push.h"

#include "card_entry.h"
#include "card_patch.h"
#include "card_uid.h"

namespace {

using Kind = SyncAction::Kind;
using Outcome = PushResult::Outcome;

// Counts PUTs, not retries: a 412 on the first or second leads to a fetch and merge, one on the
// third is returned as the failure.
constexpr int MostWriteAttempts = 3;

PushResult failed(const QString &failure) { return { Outcome::Failed, failure }; }

// The ETag of the card just written. Not guessed: when the answer gave none, or a weak one, the
// card is fetched again, and its ETag taken only if it is the card just written.
QByteArray etagWritten(BookOperations &book, const SyncAction &action, const DavReply &written)
{
    // A weak ETag (W/ prefix) never matches in If-Match, which compares strongly, so recording it
    // would make the next conditional write fail.
    const QByteArray etag = written.etag();
    if (!etag.isEmpty() && !etag.startsWith("W/"))
        return etag;
    const DavReply again = book.get(action.href);
    if (!again.ok())
        return QByteArray();
    const ServerCard card = readServerCard(again.body);
    // Someone else may have written between the PUT and this GET. Recording that version's ETag
    // would hide their change, so differing fields give an empty ETag instead.
    return cardFieldsBeside(card.entry, card.propertyLines, action.entry).fields
            == action.entry.fields
        ? again.etag()
        : QByteArray();
}

} // namespace

PushResult pushCard(BookOperations &book, SyncAction &action, SyncedContact &record,
    QHash<QString, QByteArray> &cards, const std::function<bool(const SyncAction &)> &writeHere)
{
    for (int attempt = 1;; ++attempt) {
        const bool create = action.etag.isEmpty();
        const QByteArray card = create ? newCard(action.entry, action.uid)
                                       : patchedCard(cards.value(action.href), action.entry);
        const DavReply reply = book.put(action.href, card, action.etag);
        if (reply.ok()) {
            record = { action.href, etagWritten(book, action, reply), action.uid, action.name,
                action.entry, action.file };
            return {};
        }
        const QString failure = describe("PUT", book.urlOf(action.href), reply);
        if (reply.status == 0)
            return { Outcome::Unreachable, failure };
        if (reply.status != 412 || attempt >= MostWriteAttempts)
            return failed(failure);

        // Changed on the server since it was listed (or a card is there already, as after a
        // create whose answer was lost): fetch it and merge, never overwrite.
        const DavReply fresh = book.get(action.href);
        // With the ETag cleared, the next round creates the card anew, keeping its UID if it has
        // one.
        if (fresh.status == 404 || fresh.status == 410) {
            action.etag.clear();
            if (action.uid.isEmpty())
                action.uid = cardUid(action.name);
            continue;
        }
        if (!fresh.ok())
            return failed(describe("GET", book.urlOf(action.href), fresh));
        // An empty ETag would turn the next round into a create, although a card exists there.
        if (fresh.etag().isEmpty())
            return failed(QStringLiteral("GET %1: the server gave no ETag for it, or one that is "
                                         "no entity-tag")
                              .arg(book.urlOf(action.href).toDisplayString(QUrl::RemoveUserInfo)));
        const ServerCard there = readServerCard(fresh.body);
        if (!there.skip.isEmpty()
            || there.entry.name().toCaseFolded() != action.name.toCaseFolded())
            return failed(QStringLiteral("the card on the server changed while this sync ran "
                                         "and is no longer this contact; left as it is"));
        const Entry thereFields = cardFieldsBeside(there.entry, there.propertyLines, action.entry);
        // A create has no earlier synced state, so an empty entry serves as the merge base.
        const Entry merged
            = mergedFields(create ? Entry() : action.base, action.entry, thereFields);
        // The next PUT must name the version just merged and patch its body, or it would undo the
        // server's newer properties.
        action.etag = fresh.etag();
        action.uid = there.uid;
        cards.insert(action.href, fresh.body);
        if (merged.fields != action.entry.fields) {
            action.entry = merged;
            action.file.reset(); // the entry file is written anew
            if (!writeHere(action))
                return { Outcome::NotWrittenHere, QString() };
            action.kind = Kind::Merged;
        }
        // The server already holds the merged result, so no further PUT is needed.
        if (merged.fields == thereFields.fields) {
            record = { action.href, fresh.etag(), there.uid, action.name, merged, action.file };
            return {};
        }
        action.kind = Kind::Merged;
    }
}
