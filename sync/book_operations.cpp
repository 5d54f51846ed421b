#include "book_operations.h"

#include "dav_xml.h"

#include <QHash>
#include <deque>

namespace {

// Cards asked for in one addressbook-multiget, and how many such requests are on their way at
// once: the answers, each held whole while it is read, stay small however large the book (a few
// hundred kilobytes of cards of the usual size). Two at once keep the server busy while an answer
// crosses the network, or waits there for an acknowledgement (a server that writes its answer in
// pieces, with Nagle's algorithm on); more made Radicale, which answers on one core, slower.
constexpr qsizetype MultigetBatch = 500;
constexpr std::size_t FetchesAtOnce = 2;

const DavHeaders DepthZero = { { "Depth", "0" } };

// What a multistatus answer failed by: the request and the status, or why it is none.
QString problemOf(const QByteArray &method, const QUrl &url, const DavReply &reply,
    const DavXml::Multistatus &answer)
{
    return describe(method, url, reply) + QStringLiteral(": ") + answer.error;
}

} // namespace

BookOperations::BookOperations(
    DavTransport &transport, const QUrl &book, const QString &user, bool syncCollection)
    : m_transport(transport)
    , m_book(book)
    , m_collection(DavXml::collectionPath(book))
    , m_user(user)
    , m_syncCollection(syncCollection)
{
}

QUrl BookOperations::urlOf(const QString &path) const
{
    QUrl url = m_book;
    url.setPath(path, QUrl::DecodedMode);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

bool BookOperations::isWithin(const QUrl &url) const
{
    const int defaultPort = m_book.scheme() == u"https" ? 443 : 80;
    return url.scheme() == m_book.scheme()
        && url.host().compare(m_book.host(), Qt::CaseInsensitive) == 0
        && url.port(defaultPort) == m_book.port(defaultPort)
        && DavXml::collectionPath(url).startsWith(m_collection);
}

bool BookOperations::isMember(const QUrl &url) const
{
    const QString path = url.path(QUrl::FullyDecoded);
    return isWithin(url) && path.size() > m_collection.size()
        && !path.sliced(m_collection.size()).contains(u'/');
}

void BookOperations::list(const DavXml::Resource &resource, BookListing &listing) const
{
    if (!isMember(resource.url)) {
        if (!isWithin(resource.url))
            listing.ignored.append(resource.url.toDisplayString(QUrl::RemoveUserInfo));
        return;
    }
    QString path = resource.url.path(QUrl::FullyDecoded);
    // Made piece by piece, with room to spare: a listing holds one for each card.
    path.squeeze();
    if (resource.status == 404)
        listing.removed.insert(path);
    else if (resource.etagRefused)
        listing.refused.insert(path, QStringLiteral("the server's ETag for it is no entity-tag"));
    else if (!resource.collection)
        listing.members.insert(path, resource.etag);
}

std::unique_ptr<DavTransport::Pending> BookOperations::startListing(const QString &token)
{
    if (!m_syncCollection)
        return m_transport.start(
            { "PROPFIND", m_book, DavXml::propfindEtags(), { { "Depth", "1" } } });
    return m_transport.start({ "REPORT", m_book, DavXml::syncCollection(token), DepthZero });
}

BookListing BookOperations::finishListing(DavTransport::Pending &pending, const QString &token)
{
    const DavReply reply = pending.finish();
    if (!m_syncCollection)
        return listEverything(reply);
    if (reply.status == 0 || reply.status == 401) {
        BookListing failed;
        failed.failure = reply.status == 401
            ? QStringLiteral("the server refused the login of %1 (%2)")
                  .arg(m_user, describe("REPORT", m_book, reply))
            : describe("REPORT", m_book, reply);
        return failed;
    }
    // No sync-collection here, or a token the server no longer knows: list everything.
    if (reply.status != 207)
        return listEverything(m_transport.send(
            { "PROPFIND", m_book, DavXml::propfindEtags(), { { "Depth", "1" } } }));

    BookListing listing;
    const DavXml::Multistatus answer = DavXml::parse(
        reply.body, m_book, [&](DavXml::Resource &&resource) { list(resource, listing); });
    if (!answer.error.isEmpty()) {
        BookListing failed;
        failed.failure = problemOf("REPORT", m_book, reply, answer);
        return failed;
    }
    listing.complete = token.isEmpty();
    listing.syncToken = answer.syncToken;
    return listing;
}

BookListing BookOperations::listEverything(const DavReply &reply)
{
    BookListing listing;
    if (reply.status != 207) {
        listing.failure = describe("PROPFIND", m_book, reply);
        return listing;
    }
    const DavXml::Multistatus answer
        = DavXml::parse(reply.body, m_book, [&](DavXml::Resource &&resource) {
              if (resource.status != 404)
                  list(resource, listing);
          });
    if (!answer.error.isEmpty()) {
        BookListing failed;
        failed.failure = problemOf("PROPFIND", m_book, reply, answer);
        return failed;
    }
    return listing;
}

std::unique_ptr<DavTransport::Pending> BookOperations::startFetch(
    const QStringList &paths, qsizetype from)
{
    QStringList batch;
    for (const QString &path : paths.mid(from, MultigetBatch))
        batch.append(urlOf(path).path(QUrl::FullyEncoded));
    return m_transport.start({ "REPORT", m_book, DavXml::multiget(batch), DepthZero });
}

QString BookOperations::fetch(QStringList paths, const Take &take, const Miss &miss)
{
    // Several batches on their way at once, each on a connection of its own: the server works on
    // one while the answer to another crosses the network. They are taken in the order they were
    // asked for, so that the cards come in the same order however the answers overlap.
    std::deque<std::pair<qsizetype, std::unique_ptr<DavTransport::Pending>>> onTheirWay;
    qsizetype next = 0;
    const auto startNext = [&] {
        onTheirWay.emplace_back(next, startFetch(paths, next));
        next += MultigetBatch;
    };
    while (next < paths.size() && onTheirWay.size() < FetchesAtOnce)
        startNext();
    while (!onTheirWay.empty()) {
        const qsizetype at = onTheirWay.front().first;
        const DavReply reply = onTheirWay.front().second->finish();
        onTheirWay.pop_front();
        if (next < paths.size())
            startNext();
        if (reply.status != 207)
            return describe("REPORT", m_book, reply);
        const DavXml::Multistatus answer = DavXml::parse(reply.body, m_book);
        if (!answer.error.isEmpty())
            return problemOf("REPORT", m_book, reply, answer);
        takeBatch(paths.mid(at, MultigetBatch), answer, take, miss);
        // The paths of a batch taken go: a first sync's are a path for every card of the book.
        for (qsizetype k = at; k < qMin(at + MultigetBatch, paths.size()); ++k)
            paths[k] = QString();
    }
    return QString();
}

void BookOperations::takeBatch(const QStringList &batch, const DavXml::Multistatus &answer,
    const Take &take, const Miss &miss) const
{
    // Each card in the order asked for, whatever order the server answers in: a caller that
    // takes them as they come sees the hrefs in order.
    QHash<QString, const DavXml::Resource *> answered;
    for (const DavXml::Resource &resource : answer.resources) {
        // A card answered twice is taken as first answered.
        const QString path = resource.url.path(QUrl::FullyDecoded);
        if (isMember(resource.url) && !answered.contains(path))
            answered.insert(path, &resource);
    }
    for (const QString &path : batch) {
        const DavXml::Resource *resource = answered.take(path);
        if (!resource)
            miss(path, QStringLiteral("it is not in the server's answer to the multiget"));
        else if (resource->etagRefused)
            miss(path, QStringLiteral("the server's ETag for it is no entity-tag"));
        else if (resource->hasAddressData)
            take(path, resource->etag, resource->addressData);
        else if (resource->status == 0)
            miss(path, QStringLiteral("the server gave no card for it"));
        else if (resource->status != 404 && resource->status != 410)
            miss(path, QStringLiteral("the server answered %1 for it").arg(resource->status));
    }
}

BookOperations::ChangeMark BookOperations::changeMark()
{
    ChangeMark asked;
    asked.reply = m_transport.send({ "PROPFIND", m_book, DavXml::propfindChangeMark(), DepthZero });
    if (asked.reply.status != 207) {
        asked.failure = describe("PROPFIND", m_book, asked.reply);
        return asked;
    }
    const DavXml::Multistatus answer = DavXml::parse(asked.reply.body, m_book);
    if (!answer.error.isEmpty()) {
        asked.failure = problemOf("PROPFIND", m_book, asked.reply, answer);
        return asked;
    }
    for (const DavXml::Resource &resource : answer.resources) {
        if (DavXml::collectionPath(resource.url) != m_collection)
            continue;
        if (!resource.syncToken.isEmpty())
            asked.mark = QStringLiteral("token ") + resource.syncToken;
        else if (!resource.ctag.isEmpty())
            asked.mark = QStringLiteral("ctag ") + resource.ctag;
    }
    return asked;
}

DavReply BookOperations::get(const QString &path)
{
    return m_transport.send({ "GET", urlOf(path), QByteArray(), { { "Accept", "text/vcard" } } });
}

DavReply BookOperations::put(const QString &path, const QByteArray &card, const QByteArray &etag)
{
    const std::pair<QByteArray, QByteArray> precondition = etag.isEmpty()
        ? std::pair<QByteArray, QByteArray>("If-None-Match", "*")
        : std::pair<QByteArray, QByteArray>("If-Match", etag);
    return m_transport.send({ "PUT", urlOf(path), card,
        { { "Content-Type", "text/vcard; charset=utf-8" }, precondition } });
}

DavReply BookOperations::remove(const QString &path, const QByteArray &etag)
{
    return m_transport.send({ "DELETE", urlOf(path), QByteArray(), { { "If-Match", etag } } });
}
