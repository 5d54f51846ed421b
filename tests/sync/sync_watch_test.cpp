#include "data_paths.h"
#include "entry_file.h"
#include "file_system.h"
#include "master_list.h"
#include "private_radicale.h"
#include "working_folder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <functional>

namespace {

const QByteArray AdaCard = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ada-1\r\nN:Lovelace;Ada;;;\r\n"
                           "FN:Ada Lovelace\r\nNOTE:first note\r\nEND:VCARD\r\n";

Entry entryOf(const QStringList &fields)
{
    Entry entry;
    for (int i = 0; i < EntryFieldCount; ++i)
        entry.fields[std::size_t(i)] = fields.value(i);
    return entry;
}

const Entry Smith = entryOf({ "John", "Smith", "1 Main St", "", "Springfield", "IL", "62701",
    "555 0100", "", "john@example.com", "Met at the fair" });

// A Save as the window makes it: the entry's file, then the master list that names it.
void save(const Entry &entry)
{
    FileSystem files;
    writeEntry(files, entry);
    MasterList list(files);
    if (DataPaths::masterListExists(files))
        list.load(DataPaths::MasterList);
    list.add(entry.name());
    list.save(DataPaths::MasterList);
}

// A deletion as the window makes it: the name leaves the list, then the file goes.
void remove(const EntryName &name)
{
    FileSystem files;
    MasterList list(files);
    list.load(DataPaths::MasterList);
    list.removeAt(list.indexOf(name));
    list.save(DataPaths::MasterList);
    deleteEntry(files, name);
}

// The proxy's log: one request a line, "SECONDS METHOD path".
struct Request
{
    double at;
    QByteArray method;
};

bool until(const std::function<bool()> &done, int ms = 30000) { return QTest::qWaitFor(done, ms); }

// What the process wrote on standard error so far, left to be read.
QByteArray errorsSoFar(QProcess &process)
{
    process.setReadChannel(QProcess::StandardError);
    const QByteArray err = process.peek(1 << 20);
    process.setReadChannel(QProcess::StandardOutput);
    return err;
}

bool cardHolds(PrivateRadicale &server, const QByteArray &text)
{
    for (const QByteArray &card : server.cards())
        if (card.contains(text))
            return true;
    return false;
}

} // namespace

class SyncWatchTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void saveAndDeletionReachTheServer();
    void serverEditReachesDataThenIdle();
    void serverAwayAndBack();
    void stopEndsAfterTheStep();
    void secondWatcherIsRefused();

private:
    QProcessEnvironment environment() const;
    // The watcher, through a proxy that logs each request, once its first sync is done.
    bool startWatcher(QProcess &watcher, const QStringList &more = {},
        const QString &program = QStringLiteral(TOVRIN_CARDS), const QStringList &before = {});
    bool startProxy();
    QList<Request> requests() const;
    // Requests of the book as the proxy logged them after the first `from`: "PROPFIND", "REPORT".
    QByteArrayList methodsFrom(qsizetype from) const;
    qsizetype count(const QByteArray &method) const;

    QTemporaryDir m_home;
    std::unique_ptr<PrivateRadicale> m_server;
    QProcess m_proxy;
    int m_proxyPort = 0;
};

void SyncWatchTest::initTestCase() { qputenv("LANGUAGE", "C"); }

void SyncWatchTest::init()
{
    QDir(m_home.path()).removeRecursively();
    QDir().mkpath(m_home.path());
    m_server = std::make_unique<PrivateRadicale>();
    if (!m_server->skipReason().isEmpty())
        QSKIP(qPrintable(m_server->skipReason()));
    QVERIFY(startProxy());
}

void SyncWatchTest::cleanup()
{
    m_proxy.kill();
    m_proxy.waitForFinished();
    m_server.reset();
}

QProcessEnvironment SyncWatchTest::environment() const
{
    return PrivateRadicale::commandEnvironment(m_home.path());
}

bool SyncWatchTest::startProxy()
{
    QFile::remove(m_home.path() + "/requests");
    m_proxy.start("python3",
        { TOVRIN_DAV_PROXY, m_server->root().toString(), "--log", m_home.path() + "/requests",
            "--log-times" });
    if (!m_proxy.waitForReadyRead(20000))
        return false;
    m_proxyPort = m_proxy.readLine().trimmed().toInt();
    return m_proxyPort > 0;
}

bool SyncWatchTest::startWatcher(
    QProcess &watcher, const QStringList &more, const QString &program, const QStringList &before)
{
    QProcessEnvironment env = environment();
    // LeakSanitizer cannot look for leaks in a traced process, and says so by failing the exit.
    if (!before.isEmpty())
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
    watcher.setProcessEnvironment(env);
    const QString book = QStringLiteral("http://127.0.0.1:%1/alice/contacts/").arg(m_proxyPort);
    watcher.start(program,
        before
            + QStringList { TOVRIN_CARDS, "sync", "--watch", book, "--user", "alice" }.mid(
                before.isEmpty() ? 1 : 0)
            + more);
    // The first sync's summary: "N pulled, ...".
    return watcher.waitForStarted()
        && until([&] { return watcher.peek(4096).contains(" pulled, "); })
        && watcher.state() == QProcess::Running;
}

QList<Request> SyncWatchTest::requests() const
{
    QList<Request> out;
    for (const QByteArray &line :
        WorkingFolder::read((m_home.path() + "/requests").toUtf8()).split('\n')) {
        const QByteArrayList parts = line.split(' ');
        if (parts.size() == 3)
            out.append({ parts[0].toDouble(), parts[1] });
    }
    return out;
}

QByteArrayList SyncWatchTest::methodsFrom(qsizetype from) const
{
    QByteArrayList methods;
    for (const Request &request : requests().mid(from))
        methods.append(request.method);
    return methods;
}

qsizetype SyncWatchTest::count(const QByteArray &method) const
{
    return methodsFrom(0).count(method);
}

// A Save in the window and a deletion there are on the server soon after, each by one sync.
void SyncWatchTest::saveAndDeletionReachTheServer()
{
    WorkingFolder folder;
    // Not the last contact: a sync does not empty the book unless told to.
    save(entryOf({ "Ada", "Lovelace" }));
    QProcess watcher;
    QVERIFY(startWatcher(watcher));

    save(Smith);
    QVERIFY(until([&] { return cardHolds(*m_server, "FN:John Smith"); }));
    Entry moved = Smith;
    moved[EntryField::City] = QStringLiteral("Shelbyville");
    save(moved);
    QVERIFY(until([&] { return cardHolds(*m_server, "Shelbyville"); }));
    remove(Smith.name());
    QVERIFY(until([&] { return m_server->cards().size() == 1; }));

    watcher.terminate();
    QVERIFY(watcher.waitForFinished(30000));
    QCOMPARE(watcher.exitCode(), 0);
    const QByteArray out = watcher.readAllStandardOutput();
    QVERIFY2(
        out.contains("pushed Smith-John\n") && out.contains("deleted there Smith-John\n"), out);
    QVERIFY(!WorkingFolder::exists("Data/Smith-John.dat"));
}

// A card edited on the server is pulled at the next interval's question; the pull's own writes
// start no sync, and then, idle, nothing but the question is asked and nothing of Data is touched.
void SyncWatchTest::serverEditReachesDataThenIdle()
{
    WorkingFolder folder;
    WorkingFolder::write("Data/masterlist.tvx", "");
    QCOMPARE(m_server->put("ada.vcf", AdaCard).status, 201);
    const QString trace = m_home.path() + "/trace";
    const bool tracing = !QStandardPaths::findExecutable("strace").isEmpty();
    QProcess watcher;
    QVERIFY(startWatcher(watcher, { "--interval", "5" }, tracing ? "strace" : TOVRIN_CARDS,
        tracing ? QStringList { "-f", "-qq", "-e", "trace=%file,%desc", "-o", trace }
                : QStringList()));
    QVERIFY(WorkingFolder::read("Data/Lovelace-Ada.dat").contains("first note"));

    const qsizetype before = requests().size();
    QCOMPARE(
        m_server->put("ada.vcf", QByteArray(AdaCard).replace("first note", "second note")).status,
        201);
    QVERIFY(until([] { return WorkingFolder::read("Data/Lovelace-Ada.dat").contains("second"); }));
    // Questions that saw nothing yet, the one that saw the edit, the listing and the fetch, and
    // then a question: the pull's writes started no sync.
    const auto sincePull = [&] {
        QByteArrayList seen = methodsFrom(before);
        while (seen.size() > 1 && seen[0] == "PROPFIND" && seen[1] == "PROPFIND")
            seen.removeFirst();
        return seen;
    };
    QVERIFY(until([&] { return sincePull().size() >= 4; }));
    QVERIFY2(sincePull().first(4) == QByteArrayList({ "PROPFIND", "REPORT", "REPORT", "PROPFIND" }),
        sincePull().join(" "));

    const qsizetype idle = requests().size();
    const qsizetype traced = WorkingFolder::read(trace.toUtf8()).size();
    QVERIFY(until([&] { return requests().size() >= idle + 2; }));
    QCOMPARE(methodsFrom(idle), QByteArrayList({ "PROPFIND", "PROPFIND" }));
    const QByteArray calls = WorkingFolder::read(trace.toUtf8());
    // Under strace, the watcher is strace's child: the first number of its trace.
    if (tracing)
        ::kill(calls.left(calls.indexOf(' ')).toInt(), SIGTERM);
    else
        watcher.terminate();
    QVERIFY(watcher.waitForFinished(30000));
    QCOMPARE(watcher.exitCode(), 0);
    if (!tracing)
        QSKIP("no strace here to show that idle, nothing of Data is opened or looked at");
    QVERIFY2(calls.contains("\"Data/"), "strace saw none of the first sync's calls");
    const QByteArray between = calls.mid(traced);
    QVERIFY2(!between.contains("Data"), between.constData());
}

// A server that goes away: a Save meanwhile asks nothing of its own, the attempts come further and
// further apart, one line says it went and one that it is back, and then both Saves are there.
void SyncWatchTest::serverAwayAndBack()
{
    WorkingFolder folder;
    save(Smith);
    QProcess watcher;
    QVERIFY(startWatcher(watcher, { "--interval", "5" }));
    QVERIFY(cardHolds(*m_server, "FN:John Smith"));

    m_server->stop();
    Entry moved = Smith;
    moved[EntryField::City] = QStringLiteral("Shelbyville");
    save(moved);
    QVERIFY(until([&] { return errorsSoFar(watcher).contains("cannot be reached"); }));
    const qsizetype away = requests().size() - 1;
    // Two more attempts, after 5 s and 10 s.
    QVERIFY(until([&] { return requests().last().at - requests()[away].at > 14; }, 40000));
    const Entry ada = entryOf({ "Ada", "Lovelace" });
    save(ada);
    m_server->start();
    QVERIFY(until([&] { return cardHolds(*m_server, "Shelbyville"); }, 60000));
    QVERIFY(until([&] { return cardHolds(*m_server, "FN:Ada Lovelace"); }));

    // An attempt is the requests close together (Qt sends a request again once when the
    // connection closes unanswered); the gaps between attempts grow.
    QList<double> attempts;
    for (const Request &request : requests().mid(away)) {
        if (attempts.isEmpty() || request.at - attempts.back() > 1.0)
            attempts.append(request.at);
    }
    QVERIFY(attempts.size() >= 4);
    const double first = attempts[1] - attempts[0], second = attempts[2] - attempts[1],
                 third = attempts[3] - attempts[2];
    QVERIFY2(first >= 4.5 && second > 1.5 * first && third > 1.5 * second,
        qPrintable(QStringLiteral("%1 %2 %3").arg(first).arg(second).arg(third)));

    watcher.terminate();
    QVERIFY(watcher.waitForFinished(30000));
    QCOMPARE(watcher.exitCode(), 0);
    const QByteArray err = watcher.readAllStandardError();
    QCOMPARE(err.count("the server cannot be reached"), 1);
    QCOMPARE(err.count("the server answers again"), 1);
    QVERIFY(WorkingFolder::read("Data/Smith-John.dat").contains("Shelbyville"));
    QCOMPARE(
        WorkingFolder::read("Data/masterlist.tvx"), QByteArray("Lovelace-Ada\r\nSmith-John\r\n"));
}

// SIGTERM while a sync is on its way: that sync ends, its state is saved, and a sync after it
// finds both sides in step.
void SyncWatchTest::stopEndsAfterTheStep()
{
    WorkingFolder folder;
    WorkingFolder::write("Data/masterlist.tvx", "");
    QProcess watcher;
    // Each sync asks for the password first, and this command takes its time.
    QVERIFY(startWatcher(
        watcher, { "--password-command", "sh -c 'touch asked; sleep 2; echo secret'" }));
    QFile::remove("asked");
    save(Smith);
    QVERIFY(until([] { return QFile::exists("asked"); }));
    watcher.terminate();
    QVERIFY(watcher.waitForFinished(30000));
    QCOMPARE(watcher.exitStatus(), QProcess::NormalExit);
    QCOMPARE(watcher.exitCode(), 0);
    QVERIFY(cardHolds(*m_server, "FN:John Smith"));

    QProcess plain;
    plain.setProcessEnvironment(environment());
    plain.start(TOVRIN_CARDS, { "sync" });
    QVERIFY(plain.waitForFinished(60000));
    QCOMPARE(plain.exitCode(), 0);
    QCOMPARE(plain.readAllStandardOutput(),
        QByteArray(
            "0 pulled, 0 pushed, 0 merged, 0 deleted here, 0 deleted there, 0 left alone\n"));
    QCOMPARE(m_server->cards().size(), 1);
}

// One watcher to a folder; a plain sync beside it runs as ever.
void SyncWatchTest::secondWatcherIsRefused()
{
    WorkingFolder folder;
    save(Smith);
    QProcess watcher;
    QVERIFY(startWatcher(watcher));

    QProcess second;
    second.setProcessEnvironment(environment());
    second.start(TOVRIN_CARDS, { "sync", "--watch" });
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitCode(), 1);
    QCOMPARE(second.readAllStandardError(),
        QByteArray("tovrin-cards: a watcher of this folder is running already\n"));

    QProcess plain;
    plain.setProcessEnvironment(environment());
    plain.start(TOVRIN_CARDS, { "sync" });
    QVERIFY(plain.waitForFinished(60000));
    QCOMPARE(plain.exitCode(), 0);
    watcher.terminate();
    QVERIFY(watcher.waitForFinished(30000));
    QCOMPARE(watcher.exitCode(), 0);
}

QTEST_GUILESS_MAIN(SyncWatchTest)
#include "sync_watch_test.moc"
