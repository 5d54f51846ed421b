#pragma once

#include "book_operations.h"
#include "state_records.h"
#include "sync_plan.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <functional>
#include <vector>

// The cards on the server as of now, as the plan takes them.
struct ServerCards
{
    QList<RemoteContact> there; // in the order of their hrefs
    // The server's own cards of contacts that Data holds too, by path: what a push patches.
    QHash<QString, QByteArray> cards;
    // Cards listed but not read (refused, or not given by the server), by path, with why: one
    // agreed before stays as agreed, so that nothing is taken for a deletion.
    QMap<QString, QString> unread;
    QString failure; // why they could not all be read; empty when they were
};

// The cards `listing` names, and when it lists changes only, the agreed ones it does not name
// as removed. A card whose ETag is the agreed one is not fetched again and has the fields last
// agreed, not decoded (RemoteContact::agreed). None is made for the records `inStep` flags, in
// step on both sides already. `keysHere` are the case-folded names of Data's entries; `progress`
// hears of every thousand cards fetched. Each card fetched that is an entry and no agreed
// contact's is offered to `pullNow`, where there is one, as it comes (in the order of the
// hrefs): one it takes is not among `there`. The listing is let go of once the cards to fetch
// are known.
ServerCards readServerCards(BookOperations &book, BookListing listing, const StateRecords &agreed,
    const std::vector<bool> &inStep, const QSet<QString> &keysHere,
    const std::function<void(qsizetype fetched, qsizetype of)> &progress,
    const std::function<bool(const RemoteContact &card)> &pullNow = nullptr);

// Why a card's name can be no entry here, empty when it can.
QString nameProblem(const Entry &fields);
