#include "private_radicale.h"

#include "test_authority.h"

#include <QFile>
#include <QStandardPaths>

namespace {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Debian's radicale is a module of Debian's Python, which a Python of the user's own on PATH
// does not see.
QString python()
{
    if (QFile::exists(QStringLiteral("/usr/bin/python3")))
        return QStringLiteral("/usr/bin/python3");
    return QStandardPaths::findExecutable(QStringLiteral("python3"));
}

} // namespace

PrivateRadicale::PrivateRadicale(Transport transport)
    : PrivateDavServer(transport)
{
    if (python().isEmpty() || QProcess::execute(python(), { "-c", "import radicale" }) != 0) {
        m_skip = QStringLiteral("Debian's radicale is not installed");
        return;
    }
    const QString dir = m_dir.path();
    m_port = freePort();
    QByteArray config = "[server]\nhosts = 127.0.0.1:" + QByteArray::number(m_port) + "\n";
    if (transport == Transport::Https) {
        const TestAuthority authority(dir);
        if (!makeAuthority()) {
            m_skip = QStringLiteral("openssl cannot make a test certificate authority");
            return;
        }
        config += "ssl = True\ncertificate = " + authority.certificateFile().toUtf8()
            + "\nkey = " + authority.keyFile().toUtf8() + "\n";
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
    return m_server.waitForStarted(10000)
        && listening(m_port, [this] { return m_server.state() == QProcess::Running; });
}

void PrivateRadicale::stop()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.kill();
    m_server.waitForFinished(10000);
}

QUrl PrivateRadicale::book() const { return root().resolved(QUrl("/alice/contacts/")); }
