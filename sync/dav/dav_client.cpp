/*
 * Runs each WebDAV request on Qt Network and turns what comes of it into a DavReply. `start`
 * builds the request with its TLS settings and login and returns at once with a pending object,
 * whose `finish` spins a local event loop until the reply ends or its time is up. TLS error texts
 * travel from the sslErrors handler to the failure message as a dynamic property of the reply. The
 * network manager owns the replies, so a pending object must be finished or dropped before its
 * client is destroyed.
 */
#include "dav_client.h"

#include <QAuthenticator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslError>
#include <QStringList>
#include <QTimer>
#include <memory>

namespace {

// A request that keeps moving may take longer than the time it is given: each byte that comes or
// goes earns it this much more. A server that trickles bytes never earns much.
constexpr qint64 FloorBytesPerSecond = 16 * 1024;

// A request Qt Network is answering. One dropped unfinished is aborted.
class NetworkPending : public DavTransport::Pending
{
public:
    NetworkPending(QNetworkReply *reply, int timeoutSeconds);
    ~NetworkPending() override
    {
        // Null after `finish`, which hands the reply over for deletion itself.
        if (m_reply) {
            m_reply->abort();
            m_reply->deleteLater();
        }
    }
    DavReply finish() override;

private:
    // Whether the request has had its time: the whole answer within the timeout, and more only
    // as the bytes come.
    bool outOfTime() const;
    QString failure() const;

    QNetworkReply *m_reply;
    int m_timeoutSeconds;
    QElapsedTimer m_started;
    // Shared with the progress handlers, which keep their own copy of the pointer: the reply is
    // deleted later than this object and may still signal in between.
    std::shared_ptr<qint64> m_moved = std::make_shared<qint64>(0);
    bool m_timedOut = false;
};

NetworkPending::NetworkPending(QNetworkReply *reply, int timeoutSeconds)
    : m_reply(reply)
    , m_timeoutSeconds(timeoutSeconds)
{
    // Time runs from here, not from `finish`: what the caller does in between counts too.
    m_started.start();
    // Qt reports running totals, one for each direction, so each handler replaces its own total
    // and adds the other. With 1000 bytes sent and then 500 received, the sum goes from 1000 to
    // 1500.
    const auto sent = std::make_shared<qint64>(0), received = std::make_shared<qint64>(0);
    const std::shared_ptr<qint64> moved = m_moved;
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [=](qint64 bytes, qint64) {
        *sent = bytes;
        *moved = *sent + *received;
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [=](qint64 bytes, qint64) {
        *received = bytes;
        *moved = *sent + *received;
    });
}

bool NetworkPending::outOfTime() const
{
    // With 60 seconds and 1 MiB moved, this allows 60000 + 1048576 * 1000 / 16384 = 124000 ms.
    // Multiplying before dividing lets small amounts count as well: 8192 bytes earn 500 ms.
    const qint64 allowedMs = m_timeoutSeconds * 1000LL + *m_moved * 1000 / FloorBytesPerSecond;
    return m_started.elapsed() >= allowedMs;
}

QString NetworkPending::failure() const
{
    if (m_timedOut)
        return QStringLiteral("no complete answer within %1 seconds; --timeout SECONDS gives a "
                              "slow server more time")
            .arg(m_timeoutSeconds);
    // The errors gathered by the handler in `start` say more than Qt's summary, so they come
    // first.
    const QStringList tlsErrors = m_reply->property("tovrinTlsErrors").toStringList();
    if (!tlsErrors.isEmpty())
        return QStringLiteral("TLS failure: ") + tlsErrors.join(QStringLiteral("; "));
    if (m_reply->error() == QNetworkReply::SslHandshakeFailedError)
        return QStringLiteral("TLS failure: ") + m_reply->errorString();
    return m_reply->errorString();
}

DavReply NetworkPending::finish()
{
    QEventLoop wait;
    QObject::connect(m_reply, &QNetworkReply::finished, &wait, &QEventLoop::quit);
    QTimer check;
    // Polled rather than set as one deadline, because the deadline moves as bytes arrive. The
    // abort makes the reply emit `finished`, which quits the loop.
    QObject::connect(&check, &QTimer::timeout, &wait, [this] {
        if (!outOfTime())
            return;
        m_timedOut = true;
        m_reply->abort();
    });
    check.start(100);
    // A reply that finished before this call will not signal again, so waiting for it would never
    // end.
    if (!m_reply->isFinished() && !outOfTime())
        wait.exec(QEventLoop::ExcludeUserInputEvents);
    // Reached when the time was already up on entry and the loop was skipped.
    if (!m_reply->isFinished()) {
        m_timedOut = true;
        m_reply->abort();
    }
    // Qt's own transfer timeout, the same time without a byte, ends a request the same way.
    m_timedOut = m_timedOut || m_reply->error() == QNetworkReply::OperationCanceledError
        || m_reply->error() == QNetworkReply::TimeoutError;

    DavReply answer;
    // Without an HTTP answer the attribute is missing and gives 0, the status that DavReply uses
    // for that case.
    answer.status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.reason = m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    answer.headers = m_reply->rawHeaderPairs();
    if (m_reply->isOpen())
        answer.body = m_reply->readAll();
    // A timeout drops the status even if the headers had come, so a partial body never passes for
    // an answer. An HTTP error such as 404 also sets Qt's error, but it is not `ok()` and keeps
    // its status and body.
    if (m_timedOut) {
        answer.status = 0;
    } else if (answer.ok() && m_reply->error() != QNetworkReply::NoError) {
        // A success whose body broke off: Qt's guard against a compressed answer that unpacks to
        // far more than it is, or a connection lost mid-answer.
        answer.status = 0;
        answer.failure = m_reply->errorString().contains(QStringLiteral("ecompress"))
            ? QStringLiteral(
                "the compressed answer unpacks to more than Qt allows for its size (%1)")
                  .arg(m_reply->errorString())
            : QStringLiteral("the answer broke off: ") + m_reply->errorString();
    }
    if (answer.status == 0 && answer.failure.isEmpty())
        answer.failure = failure();
    m_reply->deleteLater();
    m_reply = nullptr;
    return answer;
}

} // namespace

DavClient::DavClient(const QString &user, const QString &password, int timeoutSeconds)
    : m_tls(QSslConfiguration::defaultConfiguration())
    , m_user(user)
    , m_password(password)
    , m_timeoutSeconds(timeoutSeconds)
{
    // Redirects come back as plain 3xx answers, which leaves the decision to `sendFollowing`.
    m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // Digest and other schemes: answered once per request, so a wrong password ends in the
    // server's 401 instead of a loop.
    QObject::connect(&m_network, &QNetworkAccessManager::authenticationRequired,
        [this](QNetworkReply *reply, QAuthenticator *authenticator) {
            // Returning without filling the authenticator lets the 401 through as the answer.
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
    // An unreadable file gives an empty list too. `start` copies the settings into each request,
    // so this affects only requests started afterwards.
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
    // No name is looked up: any host that is not a literal address gives a null address here, and
    // so a no.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

std::unique_ptr<DavTransport::Pending> DavClient::start(const DavRequest &davRequest)
{
    QNetworkRequest request(davRequest.url);
    request.setSslConfiguration(m_tls);
    request.setTransferTimeout(m_timeoutSeconds * 1000);
    request.setAttribute(
        QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("tovrin-cards"));
    if (!m_user.isEmpty() && mayCarryPassword(davRequest.url))
        request.setRawHeader(
            "Authorization", "Basic " + (m_user.toUtf8() + ':' + m_password.toUtf8()).toBase64());
    // Set after the login, so a header of the same name from the sender replaces it.
    for (const auto &[name, value] : davRequest.headers)
        request.setRawHeader(name, value);
    if (!davRequest.body.isEmpty() && !request.hasRawHeader("Content-Type"))
        request.setRawHeader("Content-Type", "application/xml; charset=utf-8");

    QNetworkReply *reply = m_network.sendCustomRequest(request, davRequest.method, davRequest.body);
    // The handler only records the errors and does not ask Qt to ignore them, so the connection
    // still fails. It appends, since the signal can come more than once for a reply.
    QObject::connect(
        reply, &QNetworkReply::sslErrors, reply, [reply](const QList<QSslError> &errors) {
            QStringList texts = reply->property("tovrinTlsErrors").toStringList();
            for (const QSslError &error : errors)
                texts.append(error.errorString());
            reply->setProperty("tovrinTlsErrors", texts);
        });
    return std::make_unique<NetworkPending>(reply, m_timeoutSeconds);
}
