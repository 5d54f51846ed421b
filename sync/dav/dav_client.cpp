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

// A request Qt Network is answering. One dropped unfinished is aborted.
class NetworkPending : public DavTransport::Pending
{
public:
    explicit NetworkPending(QNetworkReply *reply)
        : m_reply(reply)
    {
    }
    ~NetworkPending() override
    {
        if (m_reply) {
            m_reply->abort();
            m_reply->deleteLater();
        }
    }
    DavReply finish() override;

private:
    QNetworkReply *m_reply;
};

DavReply NetworkPending::finish()
{
    QEventLoop wait;
    QObject::connect(m_reply, &QNetworkReply::finished, &wait, &QEventLoop::quit);
    if (!m_reply->isFinished())
        wait.exec(QEventLoop::ExcludeUserInputEvents);

    DavReply answer;
    answer.status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.reason = m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    answer.headers = m_reply->rawHeaderPairs();
    answer.body = m_reply->readAll();
    if (answer.status == 0) {
        const QStringList tlsErrors = m_reply->property("tovrinTlsErrors").toStringList();
        if (!tlsErrors.isEmpty())
            answer.failure = QStringLiteral("TLS failure: ") + tlsErrors.join(QStringLiteral("; "));
        else if (m_reply->error() == QNetworkReply::SslHandshakeFailedError)
            answer.failure = QStringLiteral("TLS failure: ") + m_reply->errorString();
        else
            answer.failure = m_reply->errorString();
    }
    m_reply->deleteLater();
    m_reply = nullptr;
    return answer;
}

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

std::unique_ptr<DavTransport::Pending> DavClient::start(const DavRequest &davRequest)
{
    QNetworkRequest request(davRequest.url);
    request.setSslConfiguration(m_tls);
    request.setTransferTimeout(TransferTimeoutMs);
    request.setAttribute(
        QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("tovrin-cards"));
    if (!m_user.isEmpty() && mayCarryPassword(davRequest.url))
        request.setRawHeader(
            "Authorization", "Basic " + (m_user.toUtf8() + ':' + m_password.toUtf8()).toBase64());
    for (const auto &[name, value] : davRequest.headers)
        request.setRawHeader(name, value);
    if (!davRequest.body.isEmpty() && !request.hasRawHeader("Content-Type"))
        request.setRawHeader("Content-Type", "application/xml; charset=utf-8");

    QNetworkReply *reply = m_network.sendCustomRequest(request, davRequest.method, davRequest.body);
    QObject::connect(
        reply, &QNetworkReply::sslErrors, reply, [reply](const QList<QSslError> &errors) {
            QStringList texts = reply->property("tovrinTlsErrors").toStringList();
            for (const QSslError &error : errors)
                texts.append(error.errorString());
            reply->setProperty("tovrinTlsErrors", texts);
        });
    return std::make_unique<NetworkPending>(reply);
}
