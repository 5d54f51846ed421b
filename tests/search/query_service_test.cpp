// tovrin-cards query answered by the running search service: started on a private session bus,
// with a runtime folder of the test's own, the quick start gets the service's answer, the very
// bytes and exit status the full command gives, without running the full command (strace tells);
// the answers follow changes made while it runs; what it cannot answer, the full command does.
#include "cards_process.h"
#include "file_of_fields.h"
#include "private_session_bus.h"

#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Takes the path as raw bytes, so a name that is not valid UTF-8 reaches the kernel unchanged. An
// existing file is truncated and rewritten in place rather than replaced. Any failure, a short
// write included, ends the whole test program.
void writeFile(const QByteArray &path, const QByteArray &bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, bytes.constData(), std::size_t(bytes.size())) != bytes.size()
        || ::close(fd) != 0)
        qFatal("cannot write %s", path.constData());
}

// A folder's Data of these entries, listed in this order.
void writeData(
    const QByteArray &folder, const QList<std::pair<QByteArray, QByteArrayList>> &entries)
{
    QDir().mkpath(QFile::decodeName(folder + "/Data"));
    QByteArray list;
    for (const auto &[name, fields] : entries) {
        writeFile(folder + "/Data/" + name + ".dat", fileOfFields(fields));
        list += name + "\r\n";
    }
    // Written after the entries, so a name is not listed before its file is there.
    writeFile(folder + "/Data/masterlist.tvx", list);
}

// What a run of the quick start printed and returned, and whether its trace shows the full command
// being executed.
struct Traced
{
    CardsRun run;
    bool fullCommandRan = false;
};

} // namespace

// init() and cleanup() run around each test and each data row, so every one has its own home
// folder, bus and service, and changes made to the data do not carry over.
class QueryServiceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void answersAsTheFullCommand_data();
    void answersAsTheFullCommand();
    void answersFollowChanges();
    void leavesToTheFullCommandWhatIsNotItsToAnswer();
    void aQueryAnsweredWithoutItStartsIt();
    void whatIsNoRequestIsDeclined();

private:
    QByteArray tovrin() const { return QFile::encodeName(m_home->path()) + "/Tovrin"; }
    QStringList environment() const;
    // tovrin-cards run through strace in `folder`.
    Traced query(const QStringList &args, const QByteArray &folder);
    // The full command itself, with no service to ask.
    CardsRun fullCommand(const QStringList &args, const QByteArray &folder);

    // Declared before m_bus, so it is destroyed after it: the bus's environment points into this
    // folder.
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<PrivateSessionBus> m_bus;
};

void QueryServiceTest::initTestCase()
{
    // A skip in initTestCase() skips all the tests of the class.
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty())
        QSKIP("dbus-daemon and strace are needed");
}

// Shared by the bus, and through it the service, and by the commands run here, so that both sides
// agree on the home folder and on where the socket lies. Needs m_home to be set.
QStringList QueryServiceTest::environment() const
{
    return { QStringLiteral("HOME=") + m_home->path(),
        QStringLiteral("XDG_CACHE_HOME=") + m_home->path() + QStringLiteral("/cache"),
        QStringLiteral("XDG_RUNTIME_DIR=") + m_home->path() + QStringLiteral("/run"),
        QStringLiteral("LC_ALL=C.UTF-8") };
}

void QueryServiceTest::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    // Access for the owner alone, as the XDG specification asks of a runtime folder.
    QVERIFY(QDir().mkdir(m_home->path() + QStringLiteral("/run"),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // The word smith occurs in two last names and, for Adams-Mary, in the city Smithfield. One
    // Müller is spelled in UTF-8, the other with the single byte fc, which is not valid UTF-8, in
    // the file name, the list and the fields.
    writeData(tovrin(),
        { { "Smith-John",
              { "John", "Smith", "1 Main St", "", "Boston", "MA", "02110", "555 1234", "",
                  "john@example.org", "friend" } },
            { "Smithers-Ann", { "Ann", "Smithers", "", "", "Salem", "", "", "555 9999" } },
            { "Adams-Mary",
                { "Mary", "Adams", "", "", "Smithfield", "", "", "555 0000", "",
                    "mary@a.org, m.adams@b.org" } },
            { "M\xc3\xbcller-Jos\xc3\xa9",
                { "Jos\xc3\xa9", "M\xc3\xbcller", "", "", "K\xc3\xb6ln", "", "", "+49 221 1", "",
                    "jose@example.de" } },
            { "M\xfcller-Bernd",
                { "Bernd", "M\xfcller", "", "", "Z\xfcrich", "", "", "", "",
                    "bernd@example.com" } } });
    m_bus
        = std::make_unique<PrivateSessionBus>(QStringLiteral(TOVRIN_SERVICE_FILES), environment());
    QVERIFY2(m_bus->error().isEmpty(), qPrintable(m_bus->error()));
    // The desktop's first search starts the service, which then listens for queries too.
    QDBusMessage search = QDBusMessage::createMethodCall(
        QStringLiteral("org.example.tovrin.SearchProvider"),
        QStringLiteral("/org/example/tovrin/SearchProvider"),
        QStringLiteral("org.gnome.Shell.SearchProvider2"), QStringLiteral("GetInitialResultSet"));
    search.setArguments({ QStringList { QStringLiteral("smith") } });
    QCOMPARE(
        m_bus->connection().call(search, QDBus::Block, 10000).type(), QDBusMessage::ReplyMessage);
    // The reply on the bus does not say that the socket exists yet, so the test waits for it; a
    // query sent earlier could fall to the full command.
    QTRY_VERIFY(QFileInfo::exists(m_home->path() + QStringLiteral("/run/tovrin/query.socket")));
}

// The file whose name is not UTF-8 is unlinked by its bytes first. QTemporaryDir handles names as
// QString, which cannot hold that byte, and would leave the folder behind.
void QueryServiceTest::cleanup()
{
    m_bus.reset();
    ::unlink((tovrin() + "/Data/M\xfcller-Bernd.dat").constData());
    m_home.reset();
}

// The command takes its folder from the current directory, which belongs to the whole test process
// and is therefore put back afterwards.
Traced QueryServiceTest::query(const QStringList &args, const QByteArray &folder)
{
    const QString log = m_home->path() + QStringLiteral("/trace");
    const QString here = QDir::currentPath();
    QDir::setCurrent(QFile::decodeName(folder));
    // LeakSanitizer cannot look at a process that strace traces.
    QStringList settings = environment();
    // Options are separated by colons and a later one wins, so halt_on_error=1 becomes
    // halt_on_error=1:detect_leaks=0.
    if (const QString options = qEnvironmentVariable("ASAN_OPTIONS"); !options.isEmpty())
        settings.append(
            QStringLiteral("ASAN_OPTIONS=") + options + QStringLiteral(":detect_leaks=0"));
    Traced traced;
    // With -f child processes are traced too, and -qq keeps strace's own notes out of the error
    // output, which a test expects to be empty.
    traced.run = runCards("strace",
        QStringList { "-f", "-qq", "-e", "trace=execve", "-o", log, TOVRIN_CARDS } + args,
        settings);
    QDir::setCurrent(here);
    QFile trace(log);
    if (!trace.open(QIODevice::ReadOnly))
        qFatal("no trace");
    // strace prints the path in quotes, so the closing quote makes the match end where the path
    // ends. A failed attempt to execute it would count as well.
    traced.fullCommandRan = trace.readAll().contains("/libexec/tovrin/tovrin-cards-full\"");
    return traced;
}

CardsRun QueryServiceTest::fullCommand(const QStringList &args, const QByteArray &folder)
{
    const QString here = QDir::currentPath();
    QDir::setCurrent(QFile::decodeName(folder));
    const CardsRun run = runCards(TOVRIN_CARDS_FULL, args, environment(), { "XDG_RUNTIME_DIR" });
    QDir::setCurrent(here);
    return run;
}

void QueryServiceTest::answersAsTheFullCommand_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("names first") << QStringList { "query", "smith" };
    QTest::newRow("plain") << QStringList { "query", "--format", "plain", "SMITH" };
    QTest::newRow("json, accents") << QStringList { "query", "--format", "json", "muller" };
    QTest::newRow("two words in one") << QStringList { "query", "smith john" };
    QTest::newRow("not UTF-8") << QStringList { "query", "bernd" };
    // Salem is the city of Smithers-Ann alone, and that entry has no e-mail address.
    QTest::newRow("no e-mail") << QStringList { "query", "salem" };
    QTest::newRow("nothing found") << QStringList { "query", "nobody" };
}

void QueryServiceTest::answersAsTheFullCommand()
{
    QFETCH(QStringList, args);
    const Traced quick = query(args, tovrin());
    // Checked first: had the full command run, the comparisons below would hold it against itself
    // and prove nothing.
    QVERIFY(!quick.fullCommandRan);
    const CardsRun full = fullCommand(args, tovrin());
    QCOMPARE(quick.run.out, full.out);
    QCOMPARE(quick.run.status, full.status);
    QCOMPARE(quick.run.err, QByteArray());
}

void QueryServiceTest::answersFollowChanges()
{
    // An entry edited in place, its size kept: the service is told, or looks.
    const QByteArray path = tovrin() + "/Data/Smithers-Ann.dat";
    // Salem and Lenox both have five letters, so the file's size gives no hint of the change.
    writeFile(path, fileOfFields({ "Ann", "Smithers", "", "", "Lenox", "", "", "555 9999" }));
    Traced quick = query({ "query", "lenox" }, tovrin());
    QVERIFY(!quick.fullCommandRan);
    QCOMPARE(quick.run.out, QByteArray("Tovrin: 1 entry found\n"));

    // A new entry, and one taken off the list, as the window saves them.
    writeFile(tovrin() + "/Data/Lenox-Kim.dat",
        fileOfFields({ "Kim", "Lenox", "", "", "", "", "", "", "", "kim@l.org" }));
    // Smithers-Ann is dropped from the list but her file, with Lenox in it, stays. Finding one
    // entry rather than two shows that the list decides what is searched.
    writeFile(tovrin() + "/Data/masterlist.tvx",
        "Smith-John\r\nLenox-Kim\r\nAdams-Mary\r\nM\xc3\xbcller-Jos\xc3\xa9\r\nM\xfcller-"
        "Bernd\r\n");
    quick = query({ "query", "lenox" }, tovrin());
    QVERIFY(!quick.fullCommandRan);
    QCOMPARE(quick.run.out, QByteArray("Tovrin: 1 entry found\nkim@l.org\tKim Lenox\t\n"));
    QCOMPARE(quick.run.status, 0);
}

void QueryServiceTest::leavesToTheFullCommandWhatIsNotItsToAnswer()
{
    // Its own folder named with --folder from elsewhere is its to answer.
    Traced quick = query({ "--folder", QFile::decodeName(tovrin()), "query", "adams" }, "/");
    QVERIFY(!quick.fullCommandRan);
    // The count is of entries, while an e-mail field with two addresses gives a line for each.
    QCOMPARE(quick.run.out,
        QByteArray("Tovrin: 1 entry found\nmary@a.org\tMary Adams\t555 0000\n"
                   "m.adams@b.org\tMary Adams\t555 0000\n"));

    // Another folder: answered from there, by the full command.
    const QByteArray other = QFile::encodeName(m_home->path()) + "/Other";
    // The served folder has matches for smith too, so an answer naming Jane alone must come from
    // this folder.
    writeData(
        other, { { "Smith-Jane", { "Jane", "Smith", "", "", "", "", "", "", "", "jane@o.org" } } });
    quick = query({ "query", "smith" }, other);
    QVERIFY(quick.fullCommandRan);
    QCOMPARE(quick.run.out, QByteArray("Tovrin: 1 entry found\njane@o.org\tJane Smith\t\n"));

    // Wrong usage and other verbs: the full command's own words.
    quick = query({ "query", "--format", "xml", "smith" }, tovrin());
    QVERIFY(quick.fullCommandRan);
    QCOMPARE(quick.run.status, 2);
    QVERIFY(quick.run.err.contains("query --format is mutt, plain or json"));
    quick = query({ "--help" }, tovrin());
    QVERIFY(quick.fullCommandRan);
    QVERIFY(quick.run.out.startsWith("Usage: tovrin-cards"));
}

void QueryServiceTest::aQueryAnsweredWithoutItStartsIt()
{
    const QString name = QStringLiteral("org.example.tovrin.SearchProvider");
    const qint64 first = m_bus->ownerProcess(name);
    // Must hold before the kill below: a process id of 0 would send the signal to the test's own
    // process group.
    QVERIFY(first > 0);
    ::kill(pid_t(first), SIGTERM);
    QTRY_COMPARE(m_bus->ownerProcess(name), 0);

    // Another folder's query starts nothing.
    const QByteArray other = QFile::encodeName(m_home->path()) + "/Other";
    writeData(other, { { "Smith-Jane", { "Jane", "Smith" } } });
    QStringList settings = environment();
    // environment() holds no bus address. The command is given one here so that it can reach the
    // private bus and have the service started.
    settings.append(QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + m_bus->address());
    const auto run = [&](const QByteArray &folder) {
        const QString here = QDir::currentPath();
        QDir::setCurrent(QFile::decodeName(folder));
        const CardsRun done = runCards(TOVRIN_CARDS, { "query", "smith" }, settings);
        QDir::setCurrent(here);
        return done;
    };
    QCOMPARE(run(other).status, 0);
    // Nothing can be waited for when nothing should happen, so the service gets half a second in
    // which a wrongful start would show.
    QTest::qWait(500);
    QCOMPARE(m_bus->ownerProcess(name), 0);

    // The served folder's, answered by the full command, brings the service up for the next.
    QCOMPARE(run(tovrin()).out, fullCommand({ "query", "smith" }, tovrin()).out);
    QTRY_VERIFY(m_bus->ownerProcess(name) > 0);
    // Owning the name and listening on the socket are separate steps, and the query that follows
    // needs the socket.
    QTRY_VERIFY(QFileInfo::exists(m_home->path() + QStringLiteral("/run/tovrin/query.socket")));
    QVERIFY(!query({ "query", "smith" }, tovrin()).fullCommandRan);
}

// Whatever another program of the user's sends that is no request is declined, and the service
// answers the next.
void QueryServiceTest::whatIsNoRequestIsDeclined()
{
    const QString socketPath = m_home->path() + QStringLiteral("/run/tovrin/query.socket");
    // The last item needs its length spelled out, as it contains zero bytes at which a plain
    // string would stop. Its header line is 17 bytes long and says 7, but 8 bytes follow, 25 in
    // all.
    for (const QByteArray &sent : { QByteArray("x\n"), QByteArray("tovrin-query 1 x\n"),
             QByteArray("tovrin-query 1 99999999\n"), QByteArray(100, 'y'),
             QByteArray("tovrin-query 1 2\nab"), QByteArray("tovrin-query 1 7\n/\0query\0", 25) }) {
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        QVERIFY(socket.waitForConnected(5000));
        socket.write(sent);
        QByteArray reply;
        // Reads until the service closes the connection or stays silent for five seconds, so
        // anything sent after the refusal would be caught too.
        while (socket.waitForReadyRead(5000))
            reply += socket.readAll();
        QVERIFY2(reply + socket.readAll() == QByteArray("declined\n"), sent.constData());
    }
    // After all those refusals the same service process must still answer a proper query.
    const Traced quick = query({ "query", "adams" }, tovrin());
    QVERIFY(!quick.fullCommandRan);
    QCOMPARE(quick.run.status, 0);
}

// A core application is enough, so the test needs no display.
QTEST_GUILESS_MAIN(QueryServiceTest)
#include "query_service_test.moc"
