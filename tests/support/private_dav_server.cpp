#include "private_dav_server.h"

#include "test_authority.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

PrivateDavServer::PrivateDavServer(Transport transport)
    : m_transport(transport)
{
}

PrivateDavServer::~PrivateDavServer() = default;

int PrivateDavServer::freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool PrivateDavServer::listening(int port, const std::function<bool()> &running)
{
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired() && running()) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, quint16(port));
        if (probe.waitForConnected(500))
            return true;
        QThread::msleep(50);
    }
    return false;
}

bool PrivateDavServer::makeAuthority()
{
    const TestAuthority authority(m_dir.path());
    if (!authority.make())
        return false;
    m_tls = QSslConfiguration::defaultConfiguration();
    m_tls.addCaCertificates(QSslCertificate::fromPath(authority.caFile()));
    return true;
}

QUrl PrivateDavServer::root() const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2/")
                    .arg(m_transport == Transport::Https ? "https" : "http")
                    .arg(m_port));
}

QString PrivateDavServer::caFile() const { return TestAuthority(m_dir.path()).caFile(); }

bool PrivateDavServer::makeBook(const QString &name, const QString &displayName)
{
    const QByteArray body = "<?xml version=\"1.0\"?><mkcol xmlns=\"DAV:\" "
                            "xmlns:C=\"urn:ietf:params:xml:ns:carddav\"><set><prop><resourcetype>"
                            "<collection/><C:addressbook/></resourcetype><displayname>"
        + displayName.toUtf8() + "</displayname></prop></set></mkcol>";
    return request("MKCOL", book().resolved(QUrl("../" + name + "/")), body,
               { { "Content-Type", "application/xml" } })
               .status
        == 201;
}

PrivateDavServer::Reply PrivateDavServer::request(const QByteArray &method, const QUrl &url,
    const QByteArray &body, const QList<std::pair<QByteArray, QByteArray>> &headers)
{
    QNetworkRequest request(url);
    if (m_transport == Transport::Https)
        request.setSslConfiguration(m_tls);
    request.setTransferTimeout(30000);
    request.setRawHeader("Authorization", "Basic " + QByteArray("alice:secret").toBase64());
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkReply *reply = m_network.sendCustomRequest(request, method, body);
    QEventLoop wait;
    QObject::connect(reply, &QNetworkReply::finished, &wait, &QEventLoop::quit);
    if (!reply->isFinished())
        wait.exec();
    Reply answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    answer.etag = reply->rawHeader("ETag");
    reply->deleteLater();
    return answer;
}

PrivateDavServer::Reply PrivateDavServer::put(const QString &name, const QByteArray &card)
{
    return request("PUT", book().resolved(QUrl(name)), card,
        { { "Content-Type", "text/vcard; charset=utf-8" } });
}

PrivateDavServer::Reply PrivateDavServer::remove(const QString &name)
{
    return request("DELETE", book().resolved(QUrl(name)));
}

QMap<QString, QByteArray> PrivateDavServer::cards()
{
    QMap<QString, QByteArray> found;
    const Reply listing = request("PROPFIND", book(),
        "<?xml version=\"1.0\"?><propfind xmlns=\"DAV:\"><prop><getetag/></prop></propfind>",
        { { "Depth", "1" }, { "Content-Type", "application/xml" } });
    static const QRegularExpression href(QStringLiteral("<[^>]*href>([^<]*)</[^>]*href>"));
    for (const QRegularExpressionMatch &match : href.globalMatch(QString::fromUtf8(listing.body))) {
        const QString path = QUrl::fromPercentEncoding(match.captured(1).toUtf8());
        if (path.endsWith(u'/'))
            continue;
        found.insert(path.section(u'/', -1), request("GET", book().resolved(QUrl(path))).body);
    }
    return found;
}

QProcessEnvironment PrivateDavServer::commandEnvironment(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_STATE_HOME", home + "/state");
    env.insert("TOVRIN_DAV_PASSWORD", Password);
    env.insert("LANGUAGE", "C");
    for (const char *proxy : { "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY" })
        env.remove(proxy);
    return env;
}
