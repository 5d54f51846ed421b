/*
 * Reads headers and entity-tags out of replies, follows redirects and words failures for messages.
 * It works through the DavTransport interface alone, so the redirect rules are the same for
 * whichever transport carries the requests.
 */
#include "dav_transport.h"

QByteArray DavReply::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return QByteArray();
}

QByteArray DavReply::etag() const
{
    const QByteArray tag = header("ETag").trimmed();
    return isEntityTag(tag) ? tag : QByteArray();
}

bool isEntityTag(const QByteArray &tag)
{
    // The index of the opening quote. W/"a1" gives 2 and "a1" gives 0; the size check then keeps a
    // lone quote from serving as both ends, while an empty pair of quotes passes.
    const qsizetype open = tag.startsWith("W/") ? 2 : 0;
    if (tag.size() < open + 2 || tag[open] != '"' || !tag.endsWith('"'))
        return false;
    for (qsizetype at = open + 1; at + 1 < tag.size(); ++at) {
        // Unsigned, because bytes from 0x80 up are allowed and could be negative as plain char,
        // failing the 0x21 test.
        const auto c = static_cast<unsigned char>(tag[at]);
        if (c < 0x21 || c == '"' || c == 0x7F)
            return false;
    }
    return true;
}

namespace {

// Why the redirect from `from` to `to` is not followed, empty when it is. The password goes with
// a request: only where this one was going, and never to plain http from https.
QString refusal(const QUrl &from, const QUrl &to)
{
    if (!to.isValid())
        return QStringLiteral("the server redirects to an address that is none");
    const QString shown = to.toDisplayString(QUrl::RemoveUserInfo);
    if (from.scheme() == u"https" && to.scheme() != u"https")
        return QStringLiteral("refused the server's redirect from https to %1").arg(shown);
    // A port left out counts as the default of the old scheme on both sides. So https with and
    // without :443 match, and a move from http to https passes when neither names a port.
    const int port = from.scheme() == u"https" ? 443 : 80;
    if (to.host().compare(from.host(), Qt::CaseInsensitive) != 0
        || to.port(port) != from.port(port))
        return QStringLiteral("refused the server's redirect to another server, %1").arg(shown);
    return QString();
}

DavReply failed(const QString &why)
{
    DavReply reply;
    reply.failure = why;
    return reply;
}

} // namespace

DavReply sendFollowing(DavTransport &transport, DavRequest request, QUrl *finalUrl)
{
    constexpr int MostRedirects = 5;
    QList<QUrl> visited;
    DavReply reply;
    for (int hop = 0;; ++hop) {
        // Set before sending, so that after a failure it still names the address asked last.
        if (finalUrl)
            *finalUrl = request.url;
        reply = transport.send(request);
        const bool redirect = reply.status == 301 || reply.status == 302 || reply.status == 303
            || reply.status == 307 || reply.status == 308;
        const QByteArray location = reply.header("Location");
        if (!redirect || location.isEmpty())
            return reply;
        visited.append(request.url);
        // Location may be relative. The next request keeps the method, headers and body whatever
        // the redirect status, so a PROPFIND stays one.
        const QUrl next = request.url.resolved(QUrl(QString::fromUtf8(location)));
        if (const QString why = refusal(request.url, next); !why.isEmpty())
            return failed(why);
        if (visited.contains(next))
            return failed(QStringLiteral("the server's redirects go round in a loop"));
        // Hops 0 to 4 may each lead on; a redirect answering hop 5, the sixth request, fails.
        if (hop >= MostRedirects)
            return failed(QStringLiteral("the server redirects more than %1 times").arg(hop));
        request.url = next;
    }
}

QString describe(const QByteArray &method, const QUrl &url, const DavReply &reply)
{
    const QString what
        = QString::fromLatin1(method) + u' ' + url.toDisplayString(QUrl::RemoveUserInfo);
    if (reply.status == 0)
        return what + QStringLiteral(": ") + reply.failure;
    return QStringLiteral("%1: the server answered %2 %3")
        .arg(what)
        .arg(reply.status)
        .arg(reply.reason);
}
