#include "dav_transport.h"

QByteArray DavReply::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return QByteArray();
}

DavReply sendFollowing(DavTransport &transport, DavRequest request, QUrl *finalUrl)
{
    constexpr int MostRedirects = 5;
    DavReply reply;
    for (int hop = 0; hop <= MostRedirects; ++hop) {
        reply = transport.send(request);
        const bool redirect = reply.status == 301 || reply.status == 302 || reply.status == 303
            || reply.status == 307 || reply.status == 308;
        const QByteArray location = reply.header("Location");
        if (!redirect || location.isEmpty())
            break;
        const QUrl next = request.url.resolved(QUrl(QString::fromUtf8(location)));
        // The password goes with a request: only where this one was going, and never to plain
        // http from https.
        if (!next.isValid() || next.host().compare(request.url.host(), Qt::CaseInsensitive) != 0
            || (request.url.scheme() == u"https" && next.scheme() != u"https"))
            break;
        request.url = next;
    }
    if (finalUrl)
        *finalUrl = request.url;
    return reply;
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
