/*
 * Works out which of the server's cards must be fetched and gives the plan one list, in which
 * agreed cards not read anew stand as their agreed record. They gather by path in one hash, where
 * a later insert replaces an earlier one: first the agreed records that a listing of changes
 * leaves alone, then the listed members, then the refused and the fetched cards. nameProblem()
 * marks the cards read that can be no entry here.
 */
#include "server_cards.h"

#include "byte_text.h"
#include "card_patch.h"
#include "file_names.h"
#include "file_system.h"

#include <climits>

namespace {

bool hasNul(const Entry &entry)
{
    for (const QString &field : entry.fields) {
        if (field.contains(QChar(0)))
            return true;
    }
    return false;
}

} // namespace

QString nameProblem(const Entry &fields)
{
    const EntryName name = fields.name();
    if (!FileNames::isAllowedName(name))
        return QStringLiteral("its name holds a character that no file name may hold "
                              "(\\ / : * ? \" < > | or a control character)");
    // Counted in bytes, not characters, with four to spare: where NAME_MAX is 255, a name of 251
    // bytes passes and one of 252 does not.
    if (bytesFromText(name).size() + 4 > NAME_MAX)
        return QStringLiteral("its name is too long for a file name");
    if (hasNul(fields))
        return QStringLiteral("it holds a NUL character");
    return QString();
}

namespace {

constexpr qsizetype LongListing = 10000;

RemoteContact asAgreed(const StateRecords &agreed, qsizetype index)
{
    // The uid and the fields stay empty; the index at the end leads back to the agreed record.
    return { agreed.href(index), agreed.etag(index), QString(), Entry(), QString(), {}, index };
}

} // namespace

ServerCards readServerCards(BookOperations &book, BookListing listing, const StateRecords &agreed,
    const std::vector<bool> &inStep, const QSet<QString> &keysHere,
    const std::function<void(qsizetype fetched, qsizetype of)> &progress,
    const std::function<bool(const RemoteContact &card)> &pullNow)
{
    const auto agreedAt = [&](const QString &href) { return agreed.withHref(href); };

    QHash<QString, RemoteContact> byHref;
    if (!listing.complete) {
        for (qsizetype i = 0; i < agreed.records.size(); ++i) {
            if (inStep[std::size_t(i)])
                continue;
            const QString href = agreed.href(i);
            if (!listing.removed.contains(href))
                byHref.insert(href, asAgreed(agreed, i));
        }
    }
    QStringList toFetch;
    for (auto at = listing.members.cbegin(); at != listing.members.cend(); ++at) {
        const qsizetype contact = agreedAt(at.key());
        if (contact >= 0 && inStep[std::size_t(contact)])
            continue;
        // An agreed record without an ETag is fetched again: empty ones on both sides would
        // compare equal and hide a change.
        if (contact >= 0 && agreed.records[contact].hasEtag && agreed.etag(contact) == at.value())
            byHref.insert(at.key(), asAgreed(agreed, contact));
        else
            toFetch.append(QString(at.key().constData(), at.key().size()));
    }
    // The listing goes now, and the memory it held with it: the paths to fetch are copies, so
    // that they do not stand between its freed blocks, and what a first sync holds next lies in
    // few large blocks, which would not take their place (at 100,000 cards, 35 MB stayed). A
    // short listing's few blocks are not worth the walk through the heap.
    const qsizetype listed = listing.members.size();
    listing.members.clear();
    if (listed >= LongListing)
        giveBackFreedMemory();

    ServerCards read;
    const auto unread = [&](const QString &path, const QString &why) {
        read.unread.insert(path, why);
        if (const qsizetype contact = agreedAt(path); contact >= 0)
            byHref.insert(path, asAgreed(agreed, contact));
    };
    for (auto at = listing.refused.cbegin(); at != listing.refused.cend(); ++at)
        unread(at.key(), at.value());
    qsizetype fetched = 0;
    // Taken before the list is moved into fetch(), after which its size can no longer be relied
    // on.
    const qsizetype count = toFetch.size();
    read.failure = book.fetch(
        std::move(toFetch),
        [&](const QString &path, const QByteArray &etag, const QByteArray &bytes) {
            const ServerCard card = readServerCard(bytes);
            RemoteContact remote { path, etag, card.uid, card.entry, card.skip };
            if (remote.skip.isEmpty())
                remote.skip = nameProblem(card.entry);
            const qsizetype contact = agreedAt(path);
            // The name agreed before counts as well as the new one: if the server's card went from
            // Doe-Ann to Roe-Ann, Data may still hold the old name, and a push then needs these
            // bytes.
            if (keysHere.contains(card.entry.name().toCaseFolded())
                || (contact >= 0 && keysHere.contains(agreed.name(contact).toCaseFolded()))) {
                read.cards.insert(path, bytes);
                remote.propertyLines = card.propertyLines;
            }
            // Only a card with no agreed record and no reason to be skipped is offered; one that
            // pullNow turns down goes to the plan like the others.
            if (!(pullNow && contact < 0 && remote.skip.isEmpty() && pullNow(remote)))
                byHref.insert(path, remote);
            if (++fetched % 1000 == 0)
                progress(fetched, count);
        },
        unread);
    // The list stays empty on a failure, though pullNow may already have taken cards that came
    // before it.
    if (!read.failure.isEmpty())
        return read;
    // A card listed but gone before it was fetched is gone.
    read.there = byHref.values();
    std::sort(read.there.begin(), read.there.end(),
        [](const RemoteContact &a, const RemoteContact &b) { return a.href < b.href; });
    return read;
}
