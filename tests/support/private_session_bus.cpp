#include "private_session_bus.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <csignal>
#include <sys/types.h>

namespace {

QString configFile(const QString &folder, const QString &serviceFolder)
{
    return QStringLiteral(
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig>\n  <type>session</type>\n  <listen>unix:dir=%1</listen>\n"
        "  <servicedir>%2</servicedir>\n"
        "  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
        "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n")
        .arg(folder.toHtmlEscaped(), serviceFolder.toHtmlEscaped());
}

} // namespace

PrivateSessionBus::PrivateSessionBus(const QString &serviceFolder, const QStringList &environment)
    : m_folder(QDir::tempPath() + QStringLiteral("/tovrin-bus-")
        + QUuid::createUuid().toString(QUuid::Id128))
    , m_connection(QStringLiteral("none"))
{
    QDir().mkpath(m_folder);
    QFile config(m_folder + QStringLiteral("/session.conf"));
    if (!config.open(QIODevice::WriteOnly)
        || config.write(configFile(m_folder, serviceFolder).toUtf8()) < 0) {
        m_error = QStringLiteral("cannot write the bus's configuration");
        return;
    }
    config.close();
    m_daemon = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    for (const QString &setting : environment)
        env.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
    m_daemon->setProcessEnvironment(env);
    m_daemon->start(QStringLiteral("dbus-daemon"),
        { QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
            QStringLiteral("--print-address=1") });
    if (!m_daemon->waitForStarted(10000) || !m_daemon->waitForReadyRead(10000)) {
        m_error = QStringLiteral("dbus-daemon did not start: ") + m_daemon->errorString();
        return;
    }
    m_address = QString::fromUtf8(m_daemon->readLine()).trimmed();
    m_connection = QDBusConnection::connectToBus(m_address, m_folder);
    if (!m_connection.isConnected())
        m_error = QStringLiteral("cannot connect to the private bus at ") + m_address;
}

qint64 PrivateSessionBus::ownerProcess(const QString &name) const
{
    const QDBusReply<uint> pid = m_connection.interface()->servicePid(name);
    return pid.isValid() ? qint64(pid.value()) : 0;
}

PrivateSessionBus::~PrivateSessionBus()
{
    if (m_connection.isConnected()) {
        // The services this bus started end with it, as they would with the user's session.
        const QDBusReply<QStringList> names = m_connection.interface()->registeredServiceNames();
        for (const QString &name : names.value()) {
            if (name.startsWith(u':') || name == QStringLiteral("org.freedesktop.DBus"))
                continue;
            if (const qint64 pid = ownerProcess(name); pid > 0)
                ::kill(pid_t(pid), SIGTERM);
        }
    }
    QDBusConnection::disconnectFromBus(m_folder);
    if (m_daemon) {
        m_daemon->terminate();
        m_daemon->waitForFinished(10000);
    }
    QDir(m_folder).removeRecursively();
}
