#include "private_radicale.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Debian's radicale is a module of Debian's Python, which a Python of the user's own on PATH
// does not see.
QString python()
{
    if (QFile::exists(QStringLiteral("/usr/bin/python3")))
        return QStringLiteral("/usr/bin/python3");
    return QStandardPaths::findExecutable(QStringLiteral("python3"));
}

bool run(const QString &program, const QStringList &args)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

} // namespace

PrivateRadicale::PrivateRadicale(Transport transport)
    : m_transport(transport)
{
    if (python().isEmpty() || !run(python(), { "-c", "import radicale" })) {
        m_skip = QStringLiteral("Debian's radicale is not installed");
        return;
    }
    const QString dir = m_dir.path();
    m_port = freePort();
    QByteArray config = "[server]\nhosts = 127.0.0.1:" + QByteArray::number(m_port) + "\n";
    if (transport == Transport::Https) {
        const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        const bool made = !openssl.isEmpty()
            && run(openssl,
                { "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                    "/CN=Tovrin Test CA", "-keyout", dir + "/ca.key", "-out", dir + "/ca.pem",
                    "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                    "keyUsage=critical,keyCertSign,cRLSign" })
            && run(openssl,
                { "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout",
                    dir + "/server.key", "-out", dir + "/server.csr" })
            && writeFile(dir + "/ext.cnf", "subjectAltName=IP:127.0.0.1,DNS:localhost\n")
            && run(openssl,
                { "x509", "-req", "-in", dir + "/server.csr", "-CA", dir + "/ca.pem", "-CAkey",
                    dir + "/ca.key", "-CAcreateserial", "-days", "2", "-extfile", dir + "/ext.cnf",
                    "-out", dir + "/server.pem" });
        if (!made) {
            m_skip = QStringLiteral("openssl cannot make a test certificate authority");
            return;
        }
        config += "ssl = True\ncertificate = " + (dir + "/server.pem").toUtf8()
            + "\nkey = " + (dir + "/server.key").toUtf8() + "\n";
        m_tls = QSslConfiguration::defaultConfiguration();
        m_tls.addCaCertificates(QSslCertificate::fromPath(dir + "/ca.pem"));
    }
    config += "[auth]\ntype = htpasswd\nhtpasswd_filename = " + (dir + "/users").toUtf8()
        + "\nhtpasswd_encryption = plain\ndelay = 0\n[rights]\ntype = owner_only\n"
          "[storage]\nfilesystem_folder = "
        + (dir + "/collections").toUtf8() + "\n[logging]\nmask_passwords = True\n";
    if (!writeFile(dir + "/config", config)
        || !writeFile(dir + "/users", QByteArray(User) + ':' + Password + '\n')) {
        m_skip = QStringLiteral("cannot write Radicale's configuration");
        return;
    }
    if (!start()) {
        m_skip
            = QStringLiteral("Radicale does not start: ") + QString::fromUtf8(m_server.readAll());
        return;
    }
    // The principal comes with the first request on it, then the book.
    request("PROPFIND", root().resolved(QUrl("/alice/")), QByteArray(), { { "Depth", "0" } });
    if (!makeBook(QStringLiteral("contacts"), QStringLiteral("Contacts")))
        m_skip = QStringLiteral("Radicale makes no address book");
}

PrivateRadicale::~PrivateRadicale() { stop(); }

bool PrivateRadicale::start()
{
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    m_server.start(python(), { "-m", "radicale", "--config", m_dir.path() + "/config" });
    if (!m_server.waitForStarted(10000))
        return false;
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired() && m_server.state() == QProcess::Running) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, quint16(m_port));
        if (probe.waitForConnected(500))
            return true;
        QThread::msleep(50);
    }
    return false;
}

void PrivateRadicale::stop()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.kill();
    m_server.waitForFinished(10000);
}

QUrl PrivateRadicale::root() const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2/")
                    .arg(m_transport == Transport::Https ? "https" : "http")
                    .arg(m_port));
}

QUrl PrivateRadicale::book() const { return root().resolved(QUrl("/alice/contacts/")); }

QString PrivateRadicale::caFile() const { return m_dir.path() + "/ca.pem"; }

bool PrivateRadicale::makeBook(const QString &name, const QString &displayName)
{
    const QByteArray body = "<?xml version=\"1.0\"?><mkcol xmlns=\"DAV:\" "
                            "xmlns:C=\"urn:ietf:params:xml:ns:carddav\"><set><prop><resourcetype>"
                            "<collection/><C:addressbook/></resourcetype><displayname>"
        + displayName.toUtf8() + "</displayname></prop></set></mkcol>";
    return request("MKCOL", root().resolved(QUrl("/alice/" + name + "/")), body,
               { { "Content-Type", "application/xml" } })
               .status
        == 201;
}

PrivateRadicale::Reply PrivateRadicale::request(const QByteArray &method, const QUrl &url,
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

PrivateRadicale::Reply PrivateRadicale::put(const QString &name, const QByteArray &card)
{
    return request("PUT", book().resolved(QUrl(name)), card,
        { { "Content-Type", "text/vcard; charset=utf-8" } });
}

PrivateRadicale::Reply PrivateRadicale::remove(const QString &name)
{
    return request("DELETE", book().resolved(QUrl(name)));
}

QMap<QString, QByteArray> PrivateRadicale::cards()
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

QProcessEnvironment PrivateRadicale::commandEnvironment(const QString &home)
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
