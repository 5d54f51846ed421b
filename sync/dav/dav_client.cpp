#include "dav_client.h"

#include <QAuthenticator>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslError>
#include <QStringList>

namespace {

// A request that gets no byte for this long is given up; a server that went away mid-sync then
// ends the sync instead of holding it for ever.
constexpr int TransferTimeoutMs = 5 * 60 * 1000;

} // namespace

DavClient::DavClient(const QString &user, const QString &password)
    : m_tls(QSslConfiguration::defaultConfiguration())
    , m_user(user)
    , m_password(password)
{
    m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // Digest and other schemes: answered once per request, so a wrong password ends in the
    // server's 401 instead of a loop.
    QObject::connect(&m_network, &QNetworkAccessManager::authenticationRequired,
        [this](QNetworkReply *reply, QAuthenticator *authenticator) {
            if (reply->property("tovrinAnswered").toBool() || m_user.isEmpty()
                || !mayCarryPassword(reply->url()))
                return;
            reply->setProperty("tovrinAnswered", true);
            authenticator->setUser(m_user);
            authenticator->setPassword(m_password);
        });
}

bool DavClient::trust(const QString &caFile)
{
    const QList<QSslCertificate> authorities = QSslCertificate::fromPath(caFile, QSsl::Pem);
    if (authorities.isEmpty())
        return false;
    m_tls.addCaCertificates(authorities);
    return true;
}

bool DavClient::mayCarryPassword(const QUrl &url)
{
    if (url.scheme() == u"https")
        return true;
    if (url.scheme() != u"http")
        return false;
    const QString host = url.host();
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

DavReply DavClient::send(
    const QByteArray &method, const QUrl &url, const QByteArray &body, const Headers &headers)
{
    return finish(start(method, url, body, headers));
}

QNetworkReply *DavClient::start(
    const QByteArray &method, const QUrl &url, const QByteArray &body, const Headers &headers)
{
    QNetworkRequest request(url);
    request.setSslConfiguration(m_tls);
    request.setTransferTimeout(TransferTimeoutMs);
    request.setAttribute(
        QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("tovrin-cards"));
    if (!m_user.isEmpty() && mayCarryPassword(url))
        request.setRawHeader(
            "Authorization", "Basic " + (m_user.toUtf8() + ':' + m_password.toUtf8()).toBase64());
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    if (!body.isEmpty() && !request.hasRawHeader("Content-Type"))
        request.setRawHeader("Content-Type", "application/xml; charset=utf-8");

    ++m_requests;
    QNetworkReply *reply = m_network.sendCustomRequest(request, method, body);
    QObject::connect(
        reply, &QNetworkReply::sslErrors, reply, [reply](const QList<QSslError> &errors) {
            QStringList texts = reply->property("tovrinTlsErrors").toStringList();
            for (const QSslError &error : errors)
                texts.append(error.errorString());
            reply->setProperty("tovrinTlsErrors", texts);
        });
    return reply;
}

DavReply DavClient::finish(QNetworkReply *reply)
{
    QEventLoop wait;
    QObject::connect(reply, &QNetworkReply::finished, &wait, &QEventLoop::quit);
    if (!reply->isFinished())
        wait.exec(QEventLoop::ExcludeUserInputEvents);

    DavReply answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    answer.body = reply->readAll();
    answer.etag = reply->rawHeader("ETag").trimmed();
    if (reply->hasRawHeader("Location"))
        answer.location
            = reply->url().resolved(QUrl(QString::fromUtf8(reply->rawHeader("Location"))));
    if (answer.status == 0) {
        const QStringList tlsErrors = reply->property("tovrinTlsErrors").toStringList();
        if (!tlsErrors.isEmpty())
            answer.failure = QStringLiteral("TLS failure: ") + tlsErrors.join(QStringLiteral("; "));
        else if (reply->error() == QNetworkReply::SslHandshakeFailedError)
            answer.failure = QStringLiteral("TLS failure: ") + reply->errorString();
        else
            answer.failure = reply->errorString();
    }
    reply->deleteLater();
    return answer;
}

DavReply DavClient::sendFollowing(const QByteArray &method, QUrl url, const QByteArray &body,
    const Headers &headers, QUrl *finalUrl)
{
    constexpr int MostRedirects = 5;
    DavReply reply;
    for (int hop = 0; hop <= MostRedirects; ++hop) {
        reply = send(method, url, body, headers);
        const bool redirect = reply.status == 301 || reply.status == 302 || reply.status == 303
            || reply.status == 307 || reply.status == 308;
        if (!redirect || !reply.location.isValid())
            break;
        const QUrl &next = reply.location;
        // The password goes with a request: only where this one was going, and never to plain
        // http from https.
        if (next.host().compare(url.host(), Qt::CaseInsensitive) != 0
            || (url.scheme() == u"https" && next.scheme() != u"https"))
            break;
        url = next;
    }
    if (finalUrl)
        *finalUrl = url;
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
