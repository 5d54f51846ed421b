// tovrin-search-provider on a private session bus, started by D-Bus from the build's service
// file at the first call, and called as GNOME Shell and KRunner call it.

#include "entry_file.h"
#include "file_of_fields.h"
#include "file_system.h"
#include "master_list.h"
#include "private_session_bus.h"
#include "working_folder.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <cstdio>

namespace {

const QString BusName = QStringLiteral("org.example.tovrin.SearchProvider");
const QString ObjectPath = QStringLiteral("/org/example/tovrin/SearchProvider");
const QString Gnome = QStringLiteral("org.gnome.Shell.SearchProvider2");
const QString KRunner = QStringLiteral("org.kde.krunner1");

void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A KRunner match as it travels, a(sssida{sv}), read field by field.
struct Match
{
    QString id, text, icon;
    int type = 0;
    double relevance = 0;
    QVariantMap properties;
};

QList<Match> matchesOf(const QDBusMessage &reply)
{
    QList<Match> matches;
    const QDBusArgument arg = reply.arguments().value(0).value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
        Match m;
        arg.beginStructure();
        arg >> m.id >> m.text >> m.icon >> m.type >> m.relevance >> m.properties;
        arg.endStructure();
        matches.append(m);
    }
    arg.endArray();
    return matches;
}

QList<QVariantMap> metasOf(const QDBusMessage &reply)
{
    QList<QVariantMap> metas;
    const QDBusArgument arg = reply.arguments().value(0).value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
        QVariantMap meta;
        arg >> meta;
        metas.append(meta);
    }
    arg.endArray();
    return metas;
}

} // namespace

class SearchProviderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void startedByItsServiceFile();
    void gnomeShellSearches();
    void gnomeShellsMetas();
    void kRunnerMatches();
    void answersAfterAChange();
    void endsAfterItsIdleTime();

private:
    QDBusMessage call(const QString &interface, const QString &method, const QVariantList &args);
    QString folder() const { return m_home->path() + QStringLiteral("/Tovrin/Data/"); }

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<PrivateSessionBus> m_bus;
};

void SearchProviderTest::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        QSKIP("dbus-daemon is not installed");
}

void SearchProviderTest::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir().mkpath(folder()));
    write(folder() + "Smith-John.dat",
        fileOfFields(
            { "John", "Smith", "", "", "Boston", "", "", "555 1234", "", "john@example.org" }));
    write(folder() + "Smithers-Ann.dat", fileOfFields({ "Ann", "Smithers", "", "", "Salem" }));
    write(folder() + "Adams-Mary.dat",
        fileOfFields({ "Mary", "Adams", "", "", "Smithfield", "", "", "", "", "mary@a.org" }));
    write(folder() + QString::fromUtf8("M\xc3\xbcller-Jos\xc3\xa9.dat"),
        fileOfFields({ "Jos\xc3\xa9", "M\xc3\xbcller", "", "", "K\xc3\xb6ln" }));
    // A name in Latin-1 bytes: not UTF-8, so no D-Bus string can carry it as it is.
    const QByteArray latin1 = m_home->path().toUtf8() + "/Tovrin/Data/M\xfcller-Bernd.dat";
    FILE *raw = ::fopen(latin1.constData(), "wb");
    QVERIFY(raw);
    const QByteArray bytes = fileOfFields({ "Bernd", "M\xfcller", "", "", "Z\xfcrich" });
    QCOMPARE(
        ::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), raw), std::size_t(bytes.size()));
    ::fclose(raw);
    write(folder() + "masterlist.tvx",
        "Smith-John\r\nSmithers-Ann\r\nAdams-Mary\r\nM\xc3\xbcller-Jos\xc3\xa9\r\nM\xfcller-"
        "Bernd\r\n");
    m_bus = std::make_unique<PrivateSessionBus>(QStringLiteral(TOVRIN_SERVICE_FILES),
        QStringList { QStringLiteral("HOME=") + m_home->path(),
            QStringLiteral("XDG_CACHE_HOME=") + m_home->path() + QStringLiteral("/cache"),
            QStringLiteral("LC_ALL=C.UTF-8") });
    QVERIFY2(m_bus->error().isEmpty(), qPrintable(m_bus->error()));
}

void SearchProviderTest::cleanup()
{
    m_bus.reset();
    // Qt's folders take names as UTF-8 and could not remove this one.
    ::unlink((m_home->path().toUtf8() + "/Tovrin/Data/M\xfcller-Bernd.dat").constData());
    m_home.reset();
}

QDBusMessage SearchProviderTest::call(
    const QString &interface, const QString &method, const QVariantList &args)
{
    QDBusMessage message = QDBusMessage::createMethodCall(BusName, ObjectPath, interface, method);
    message.setArguments(args);
    // The shells wait a few seconds at most; the first call also starts the service.
    const QDBusMessage reply = m_bus->connection().call(message, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        qWarning("%s: %s", qPrintable(method), qPrintable(reply.errorMessage()));
    return reply;
}

void SearchProviderTest::startedByItsServiceFile()
{
    QDBusConnectionInterface *bus = m_bus->connection().interface();
    QVERIFY(bus->activatableServiceNames().value().contains(BusName));
    QVERIFY(!bus->isServiceRegistered(BusName).value());
    const QDBusMessage reply = call(
        Gnome, QStringLiteral("GetInitialResultSet"), { QStringList { QStringLiteral("smith") } });
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QVERIFY(bus->isServiceRegistered(BusName).value());
    QCOMPARE(
        QFileInfo(QStringLiteral("/proc/%1/exe").arg(m_bus->ownerProcess(BusName))).symLinkTarget(),
        QFileInfo(QStringLiteral(TOVRIN_SEARCH_PROVIDER)).canonicalFilePath());
}

void SearchProviderTest::gnomeShellSearches()
{
    const auto initial = [this](const QStringList &terms) {
        return call(Gnome, QStringLiteral("GetInitialResultSet"), { terms })
            .arguments()
            .value(0)
            .toStringList();
    };
    // The shell hands the typed words one by one; names first, then other fields.
    QCOMPARE(initial({ "smith" }), (QStringList { "Smith-John", "Smithers-Ann", "Adams-Mary" }));
    QCOMPARE(initial({ "MULLER" }), QStringList { QString::fromUtf8("M\xc3\xbcller-Jos\xc3\xa9") });
    QCOMPARE(initial({ "smith", "boston" }), QStringList { "Smith-John" });
    QCOMPARE(initial({ "bernd" }), QStringList { "x:4dfc6c6c65722d4265726e64" });
    QCOMPARE(initial({ "nobody" }), QStringList());

    // Typing more narrows the last results, which it never adds to.
    const QDBusMessage narrowed = call(Gnome, QStringLiteral("GetSubsearchResultSet"),
        { QStringList { "Smith-John", "Smithers-Ann", "Adams-Mary" },
            QStringList { "smith", "s" } });
    QCOMPARE(narrowed.arguments().value(0).toStringList(),
        (QStringList { "Smith-John", "Smithers-Ann", "Adams-Mary" }));
    const QDBusMessage fewer = call(Gnome, QStringLiteral("GetSubsearchResultSet"),
        { QStringList { "Smithers-Ann", "Adams-Mary" }, QStringList { "smith" } });
    QCOMPARE(
        fewer.arguments().value(0).toStringList(), (QStringList { "Smithers-Ann", "Adams-Mary" }));

    // Launching the search needs no answer beyond its reply.
    QCOMPARE(call(Gnome, QStringLiteral("LaunchSearch"), { QStringList { "smith" }, 0u }).type(),
        QDBusMessage::ReplyMessage);
}

void SearchProviderTest::gnomeShellsMetas()
{
    call(Gnome, QStringLiteral("GetInitialResultSet"), { QStringList { "m" } });
    // Ids that name no listed contact, or a path, or are no hex, get no meta; the rest in order.
    const QDBusMessage reply = call(Gnome, QStringLiteral("GetResultMetas"),
        { QStringList { "x:4dfc6c6c65722d4265726e64", "../../etc/passwd", "Smith-John", "x:zz",
            "Nobody-Here", "Data\\Smith-John" } });
    QCOMPARE(reply.signature(), QStringLiteral("aa{sv}"));
    const QList<QVariantMap> metas = metasOf(reply);
    QCOMPARE(metas.size(), 2);
    QCOMPARE(metas[0],
        (QVariantMap { { "id", "x:4dfc6c6c65722d4265726e64" },
            { "name", QString::fromUtf8("M\xef\xbf\xbdller-Bernd") }, { "description", "" },
            { "gicon", "tovrin" } }));
    QCOMPARE(metas[1],
        (QVariantMap { { "id", "Smith-John" }, { "name", "Smith-John" },
            { "description", "555 1234  john@example.org" }, { "gicon", "tovrin" } }));
}

void SearchProviderTest::kRunnerMatches()
{
    const QDBusMessage actions = call(KRunner, QStringLiteral("Actions"), {});
    QCOMPARE(actions.signature(), QStringLiteral("a(sss)"));
    const QDBusMessage reply = call(KRunner, QStringLiteral("Match"), { QStringLiteral("smith") });
    QCOMPARE(reply.signature(), QStringLiteral("a(sssida{sv})"));
    const QList<Match> matches = matchesOf(reply);
    QCOMPARE(matches.size(), 3);
    QStringList ids;
    for (const Match &m : matches) {
        ids.append(m.id);
        QCOMPARE(m.icon, QStringLiteral("tovrin"));
        QCOMPARE(m.text, m.id);
    }
    QCOMPARE(ids, (QStringList { "Smith-John", "Smithers-Ann", "Adams-Mary" }));
    QCOMPARE(matches[0].properties.value("subtext").toString(),
        QStringLiteral("555 1234  john@example.org"));
    // Relevance falls with the place, so that KRunner keeps the order.
    QVERIFY(matches[0].relevance > matches[1].relevance);
    QVERIFY(matches[1].relevance > matches[2].relevance);
    // One query string holds several words.
    QCOMPARE(
        matchesOf(call(KRunner, QStringLiteral("Match"), { QStringLiteral("john smith") })).size(),
        1);
}

void SearchProviderTest::answersAfterAChange()
{
    const auto initial = [this](const QString &term) {
        return call(Gnome, QStringLiteral("GetInitialResultSet"), { QStringList { term } })
            .arguments()
            .value(0)
            .toStringList();
    };
    QCOMPARE(initial("jane"), QStringList());
    const qint64 service = m_bus->ownerProcess(BusName);
    // Saved as the window saves, while the service runs.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_home->path() + QStringLiteral("/Tovrin")));
    {
        FileSystem files;
        // An entry saved again, the list as it was: read again in its place.
        Entry ann = readEntry(files, QStringLiteral("Smithers-Ann"));
        ann[EntryField::City] = QStringLiteral("Dover");
        writeEntry(files, ann);
        QVERIFY(QDir::setCurrent(previous));
        QCOMPARE(initial("dover"), QStringList { "Smithers-Ann" });
        QCOMPARE(initial("salem"), QStringList());
        QVERIFY(QDir::setCurrent(m_home->path() + QStringLiteral("/Tovrin")));
        // A new entry and a deletion, the list saved.
        MasterList list(files);
        list.load(QStringLiteral(".\\Data\\masterlist.tvx"));
        Entry jane;
        jane[EntryField::FirstName] = QStringLiteral("Jane");
        jane[EntryField::LastName] = QStringLiteral("Doe");
        writeEntry(files, jane);
        list.add(jane.name());
        list.removeAt(list.indexOf(QStringLiteral("Smith-John")));
        list.save(QStringLiteral(".\\Data\\masterlist.tvx"));
    }
    QVERIFY(QDir::setCurrent(previous));
    QCOMPARE(initial("jane"), QStringList { "Doe-Jane" });
    QCOMPARE(initial("smith"), (QStringList { "Smithers-Ann", "Adams-Mary" }));

    // Edited by hand in place, its size and modification time kept.
    WorkingFolder::editInPlace(
        QFile::encodeName(folder()) + "Adams-Mary.dat", "Smithfield", "Greenfield");
    QCOMPARE(initial("greenfield"), QStringList { "Adams-Mary" });
    QCOMPARE(initial("smith"), QStringList { "Smithers-Ann" });
    // The master list replaced by another writer's: Smith-John, whose file stayed as it was, listed
    // again, and Smithers-Ann no more.
    write(folder() + "masterlist.new", "Adams-Mary\r\nDoe-Jane\r\nSmith-John\r\n");
    QCOMPARE(::rename(QFile::encodeName(folder() + "masterlist.new").constData(),
                 QFile::encodeName(folder() + "masterlist.tvx").constData()),
        0);
    QCOMPARE(initial("smith"), QStringList { "Smith-John" });
    QCOMPARE(initial("dover"), QStringList());
    QCOMPARE(m_bus->ownerProcess(BusName), service);
}

void SearchProviderTest::endsAfterItsIdleTime()
{
    // The same service, from a service file that shortens its wait to a second.
    QTemporaryDir services;
    write(services.filePath("org.example.tovrin.SearchProvider.service"),
        "[D-BUS Service]\nName=org.example.tovrin.SearchProvider\nExec=" TOVRIN_SEARCH_PROVIDER
        " --idle-seconds 1\n");
    m_bus.reset();
    m_bus = std::make_unique<PrivateSessionBus>(
        services.path(), QStringList { QStringLiteral("HOME=") + m_home->path() });
    QVERIFY2(m_bus->error().isEmpty(), qPrintable(m_bus->error()));
    QCOMPARE(call(KRunner, QStringLiteral("Match"), { QStringLiteral("smith") }).type(),
        QDBusMessage::ReplyMessage);
    // A change in Data while it waits is no call.
    write(folder() + "Smith-John.dat", fileOfFields({ "John", "Smith", "", "", "Dover" }));
    QDBusConnectionInterface *bus = m_bus->connection().interface();
    QTRY_VERIFY_WITH_TIMEOUT(!bus->isServiceRegistered(BusName).value(), 20000);
    // And D-Bus starts it again at the next call.
    QCOMPARE(
        matchesOf(call(KRunner, QStringLiteral("Match"), { QStringLiteral("smith") })).size(), 3);
}

QTEST_GUILESS_MAIN(SearchProviderTest)
#include "search_provider_test.moc"
