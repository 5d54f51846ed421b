// tovrin-search-provider: the contacts of ~/Tovrin for the desktop's search, GNOME Shell's and
// KDE's KRunner, on the session bus. D-Bus starts it at the first search (its service file), and
// it ends after a minute without calls.
//   tovrin-search-provider [--idle-seconds N]
#include "contact_search.h"
#include "current_folder.h"
#include "file_system.h"
#include "gnome_search_provider.h"
#include "idle_exit.h"
#include "krunner_runner.h"
#include "lookup_service.h"
#include "query_listener.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDir>
#include <cstdio>

namespace {

int idleMilliseconds(const QStringList &args)
{
    const qsizetype at = args.indexOf(QStringLiteral("--idle-seconds"));
    const int seconds = at >= 0 ? args.value(at + 1).toInt() : 0;
    return (seconds > 0 ? seconds : 60) * 1000;
}

// The launcher installed beside Tovrin, found as the launcher finds Tovrin: from this program's
// own folder, so that it is the program of the same installation.
QString launcherPath()
{
    return QCoreApplication::applicationDirPath()
        + QStringLiteral("/" TOVRIN_BIN_FROM_SERVICE "/tovrin-launcher");
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    FileSystem files;
    // The folder the menu entry starts Tovrin in. Where it is missing, every search finds nothing.
    CurrentFolder::enter(files, LookupService::servedFolder());

    ContactSearch search(files, launcherPath());
    IdleExit idle(idleMilliseconds(application.arguments()));
    QObject provider;
    GnomeSearchProvider::registerTypes();
    KRunnerRunner::registerTypes();
    new GnomeSearchProvider(&provider, search, idle);
    new KRunnerRunner(&provider, search, idle);
    const QueryListener queries(
        files, QDir::current().canonicalPath(),
        [&search](const QueryRequest &request) -> std::optional<QueryListener::Answer> {
            const std::optional<std::pair<QByteArray, bool>> answer = search.queryAnswer(request);
            if (!answer)
                return std::nullopt;
            return QueryListener::Answer { answer->second ? 0 : 1, answer->first };
        },
        idle);
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object first: a call that started the service is delivered once the name is taken.
    if (!bus.registerObject(LookupService::ObjectPath, &provider, QDBusConnection::ExportAdaptors)
        || !bus.registerService(LookupService::BusName)) {
        std::fprintf(
            stderr, "tovrin-search-provider: %s\n", qUtf8Printable(bus.lastError().message()));
        return 1;
    }
    return application.exec();
}
