#pragma once

#include "dav_transport.h"
#include "dav_xml.h"

#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>

// What the server says changed in the book since the last sync.
struct BookListing
{
    // Cards by path (decoded) with their ETags: those changed, or every card when `complete`.
    QMap<QString, QByteArray> members;
    QSet<QString> removed; // paths the server says are gone
    // Cards listed that cannot be taken (an ETag that is no entity-tag), by path, with why.
    QMap<QString, QString> refused;
    // Hrefs of the answer that are no card of this book (another host, another path), as given.
    QStringList ignored;
    bool complete = true;
    QString syncToken; // what to ask from next time; empty when the server keeps none
    QString failure; // why nothing could be listed; empty when listed
};

// The requests a sync makes of one address book, each a small step over the transport: list what
// changed, fetch cards in batches, and write or remove one card under its precondition. Only the
// book's own members count, of its own origin and path: an answer's href outside the collection
// is passed over, and a listing names it among the ignored.
class BookOperations
{
public:
    // `user` names the login in the message of a refused one. A book without `syncCollection`
    // is listed by PROPFIND at once.
    BookOperations(
        DavTransport &transport, const QUrl &book, const QString &user, bool syncCollection = true);

    const QUrl &book() const { return m_book; }
    QUrl urlOf(const QString &path) const;

    // The changes since `token` (every card when it is empty) by the sync-collection REPORT; when
    // the server has none, or no longer knows the token, every card by a PROPFIND of their
    // ETags. In two halves, so that the caller can work while the server answers.
    std::unique_ptr<DavTransport::Pending> startListing(const QString &token);
    BookListing finishListing(DavTransport::Pending &pending, const QString &token);

    // Fetches the cards at `paths` by addressbook-multiget, two batches at a time, and hands
    // each one over to `take`, batch after batch in the order asked for. A card the server answers
    // with an error of its own, leaves out of its answer or gives an ETag that is no entity-tag
    // goes to `miss` with why; one it says is gone (404) to neither. Why it stopped, empty when
    // every batch came.
    using Take
        = std::function<void(const QString &path, const QByteArray &etag, const QByteArray &card)>;
    using Miss = std::function<void(const QString &path, const QString &why)>;
    QString fetch(QStringList paths, const Take &take, const Miss &miss);

    // What the book's mark of change is now, by one Depth 0 PROPFIND: "token " and its sync
    // token, else "ctag " and its CTag; empty when it keeps neither. `failure` says why no mark
    // came, and `reply` how the server answered.
    struct ChangeMark
    {
        QString mark;
        DavReply reply;
        QString failure;
    };
    ChangeMark changeMark();

    // The card at `path`.
    DavReply get(const QString &path);
    // Writes `card` at `path` if the server's card is still the version `etag`, or, when `etag`
    // is empty, if there is no card there yet: a write never overwrites a change it has not seen.
    DavReply put(const QString &path, const QByteArray &card, const QByteArray &etag);
    // Removes the card at `path` if it is still the version `etag`.
    DavReply remove(const QString &path, const QByteArray &etag);

private:
    bool isMember(const QUrl &url) const;
    // Whether the href is the book itself or below it, of its origin: no card, but no stranger.
    bool isWithin(const QUrl &url) const;
    // Takes one resource of a listing into it.
    void list(const DavXml::Resource &resource, BookListing &listing) const;
    BookListing listEverything(const DavReply &reply);
    // Starts the multiget of the batch of `paths` from `from` on.
    std::unique_ptr<DavTransport::Pending> startFetch(const QStringList &paths, qsizetype from);
    // Hands each card of `batch` in `answer` to `take`, or to `miss` with why.
    void takeBatch(const QStringList &batch, const DavXml::Multistatus &answer, const Take &take,
        const Miss &miss) const;

    DavTransport &m_transport;
    QUrl m_book;
    QString m_collection;
    QString m_user;
    bool m_syncCollection;
};
