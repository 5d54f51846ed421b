/*
 * Names the search service on the session bus and asks the bus to start it, but only if a bus is
 * there and the service's folder is the one queried.
 */
#include "lookup_service.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QFileInfo>

namespace LookupService {

const QString BusName = QStringLiteral("org.example.tovrin.SearchProvider");
const QString ObjectPath = QStringLiteral("/org/example/tovrin/SearchProvider");

QByteArray servedFolder() { return qgetenv("HOME") + "/Tovrin"; }

void startFor(const QString &canonicalPath)
{
    // Only a bus that is there: no bus is started for this (libdbus would try to launch one).
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")
        && !(runtime.startsWith('/') && QFileInfo::exists(QFile::decodeName(runtime + "/bus"))))
        return;
    // canonicalFilePath gives an empty string for a folder that does not exist, so two missing
    // folders would otherwise count as the same.
    if (canonicalPath.isEmpty()
        || QFileInfo(QFile::decodeName(servedFolder())).canonicalFilePath() != canonicalPath)
        return;
    QDBusMessage start = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("StartServiceByName"));
    // The bus expects the flags as an unsigned number, hence 0u.
    start.setArguments({ BusName, 0u });
    QDBusConnection::sessionBus().send(start);
}

} // namespace LookupService
