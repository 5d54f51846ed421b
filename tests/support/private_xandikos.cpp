#include "private_xandikos.h"

#include <QStandardPaths>

namespace {

void end(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    process.waitForFinished(10000);
}

} // namespace

PrivateXandikos::PrivateXandikos()
    : PrivateDavServer(Transport::Http)
{
    const QString xandikos = QStandardPaths::findExecutable(QStringLiteral("xandikos"));
    if (xandikos.isEmpty()) {
        m_skip = QStringLiteral("Debian's xandikos is not installed");
        return;
    }
    const int inner = freePort();
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    m_server.start(xandikos,
        { "--defaults", "-d", m_dir.path() + "/store", "-l", "127.0.0.1", "-p",
            QString::number(inner), "--current-user-principal", "/alice/" });
    if (!m_server.waitForStarted(10000)
        || !listening(inner, [this] { return m_server.state() == QProcess::Running; })) {
        m_skip
            = QStringLiteral("Xandikos does not start: ") + QString::fromUtf8(m_server.readAll());
        return;
    }
    m_port = freePort();
    m_proxy.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_proxy.start(QStringLiteral("python3"),
        { TOVRIN_DAV_PROXY, QStringLiteral("http://127.0.0.1:%1/").arg(inner), "--require-user",
            QStringLiteral("%1:%2").arg(User, Password), "--port", QString::number(m_port) });
    if (!m_proxy.waitForStarted(10000)
        || !listening(m_port, [this] { return m_proxy.state() == QProcess::Running; }))
        m_skip = QStringLiteral("the tests' proxy in front of Xandikos does not start");
}

PrivateXandikos::~PrivateXandikos()
{
    end(m_proxy);
    end(m_server);
}

QUrl PrivateXandikos::book() const { return root().resolved(QUrl("/alice/contacts/addressbook/")); }
