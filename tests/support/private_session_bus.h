#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

// A D-Bus session bus of the test's own (dbus-daemon), never the user's: it starts the services
// of the service files in `serviceFolder` when they are first called, in an environment of the
// test's choosing (HOME, DISPLAY...). The services it started are ended with it.
class PrivateSessionBus
{
public:
    PrivateSessionBus(const QString &serviceFolder, const QStringList &environment);
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus &) = delete;
    PrivateSessionBus &operator=(const PrivateSessionBus &) = delete;

    // Empty when the bus is up; else why not.
    QString error() const { return m_error; }
    // Its address, as DBUS_SESSION_BUS_ADDRESS gives it to a program.
    QString address() const { return m_address; }
    // The test's own connection to it.
    QDBusConnection connection() const { return m_connection; }
    // The process that owns `name` on the bus, or 0.
    qint64 ownerProcess(const QString &name) const;

private:
    QString m_error;
    QString m_folder;
    QString m_address;
    std::unique_ptr<QProcess> m_daemon;
    QDBusConnection m_connection;
};
