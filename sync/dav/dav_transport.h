#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <memory>
#include <utility>

using DavHeaders = QList<std::pair<QByteArray, QByteArray>>;

// One request to an address book's server, as its sender gives it.
struct DavRequest
{
    QByteArray method;
    QUrl url;
    QByteArray body;
    DavHeaders headers;
};

// The answer to one request: the server's status, or why none came.
struct DavReply
{
    int status = 0; // 0 when no HTTP answer came
    QString reason; // the status line's text
    DavHeaders headers;
    QByteArray body;
    QString failure; // a network or TLS failure; empty when the server answered

    bool ok() const { return status >= 200 && status <= 299; }
    // The first header of this name (letter case ignored), empty when there is none.
    QByteArray header(const QByteArray &name) const;
    // The ETag header when it is an entity-tag, empty otherwise: what goes back in If-Match.
    QByteArray etag() const;
};

// Whether `tag` is an entity-tag as RFC 7232 section 2.3 has it: [W/]"<etagc>*", etagc being
// %x21 / %x23-7E / obs-text. Nothing else may go into an If-Match, where a line break would start
// a header of the server's choosing.
bool isEntityTag(const QByteArray &tag);

// How requests reach the server. The Qt Network client is the one the command uses; a test
// answers from recorded replies instead, so that sync's steps run without a server.
class DavTransport
{
public:
    virtual ~DavTransport() = default;

    // A request on its way: the caller works while the server answers, and takes the answer with
    // `finish`, once.
    class Pending
    {
    public:
        virtual ~Pending() = default;
        virtual DavReply finish() = 0;
    };
    virtual std::unique_ptr<Pending> start(const DavRequest &request) = 0;

    DavReply send(const DavRequest &request) { return start(request)->finish(); }
};

// Sends, following up to a few redirects that stay on the same host and never go from https to
// http. A redirect refused, or one that goes round in a loop, is a failure that says so.
DavReply sendFollowing(DavTransport &transport, DavRequest request, QUrl *finalUrl);

// "PUT https://host/book/x.vcf: 412 Precondition Failed" for a message.
QString describe(const QByteArray &method, const QUrl &url, const DavReply &reply);
