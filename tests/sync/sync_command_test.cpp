/*
 * Runs the sync against a CardDAV server and checks both sides of the result: the files in Data
 * and the cards on the server, with the printed lines and exit status. A test starts a TestServer,
 * puts cards on it, writes entry files and a master list under Data, runs sync() and compares what
 * it finds with what it spells out. One m_recording joins the server, the proxy and the sync's
 * transport, so in a replay the test's calls must come in the order they were recorded. init()
 * gives a test a fresh home and recording, and cleanup() judges or writes that recording. Paths
 * such as "Data" are relative, so the current folder must be the test's own.
 */
#include "card_uid.h"
#include "dav_client.h"
#include "in_process_sync.h"
#include "recording.h"
#include "system_calls.h"
#include "test_server.h"
#include "working_folder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <ctime>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Built twice: against a private Radicale, running the command itself; and in this process,
// with the server's answers replayed from recordings that TOVRIN_SYNC_RECORD=FOLDER makes again
// from a private Radicale. A replayed request must be the one recorded, byte for byte, so the
// cards a sync leaves on the server are the ones it left when the recording was made.
constexpr bool InProcess = TOVRIN_SYNC_IN_PROCESS;

// False in the build that runs the command, whatever the environment says. In the in-process
// build, setting the variable turns replaying off, and the same tests then talk to a live server
// and record it.
bool replaying() { return InProcess && !qEnvironmentVariableIsSet("TOVRIN_SYNC_RECORD"); }

// Live covers two cases, the command running against a server and the in-process build making its
// recordings. Only a replay needs no server running.
TestServer::Mode serverMode()
{
    return replaying() ? TestServer::Mode::Replay : TestServer::Mode::Live;
}

// Written out, not computed with cardUid(), so that a change in how an entry's name gives its UID
// shows up here as a failure. It is defined before SmithCardName and SmithCard because both are
// built from it when the program starts, in the order of definition.
const QString SmithUid = QStringLiteral("f4ff8384-7cd4-5ada-8742-96276a5e1f90");
const QString SmithCardName = SmithUid + QStringLiteral(".vcf");

// The card the phone made: properties Tovrin has no field for, a group, two numbers.
const QByteArray AdaCard = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:abc-1\r\nN:Lovelace;Ada;;;\r\n"
                           "FN:Ada Lovelace\r\nTEL;TYPE=cell:+44 1\r\nTEL;TYPE=work:+44 2\r\n"
                           "item1.EMAIL;TYPE=INTERNET:ada@example.com\r\n"
                           "item1.X-ABLabel:Work\r\nBDAY:1815-12-10\r\nORG:Analytical;Engines\r\n"
                           "CATEGORIES:math,history\r\nPHOTO;ENCODING=b;TYPE=JPEG:AAAABBBBCCCC\r\n"
                           "X-CUSTOM;FOO=bar:hello\r\nNOTE:first note\r\nEND:VCARD\r\n";
// An entry's eleven fields by position, as the tests index them: 0 first name, 1 last name, 2
// street, 4 city, 5 state, 6 postal code, 7 phone, 8 fax, 9 email, 10 notes. Ada's second number,
// +44 2, has no place among them and stays on the card alone.
const QStringList AdaFields
    = { "Ada", "Lovelace", "", "", "", "", "", "+44 1", "", "ada@example.com", "first note" };
// Here the address is filled in, so the card built from it carries ADR with street, city, state
// and code in their own places. A change to a field here must be made in SmithCard too, since
// firstSync() relies on the two saying the same.
const QStringList SmithFields = { "John", "Smith", "1 Main St", "", "Springfield", "IL", "62701",
    "555 0100", "", "john@example.com", "Met at the fair" };
// The card of the entry as the first sync pushes it.
const QByteArray SmithCard = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + SmithUid.toUtf8()
    + "\r\nN:Smith;John;;;\r\nFN:John Smith\r\nADR:;;1 Main St;Springfield;IL;62701;\r\n"
      "TEL;TYPE=voice:555 0100\r\nEMAIL:john@example.com\r\nNOTE:Met at the fair\r\nEND:VCARD\r\n";

// Joins the fields with CRLF and ends the last one with CRLF too, so empty fields still take a
// line. Notes come last and may hold CRLF themselves: "first note\r\nPhone elsewhere: +44 8" makes
// twelve lines of eleven fields.
QByteArray entryBytes(const QStringList &fields) { return (fields.join("\r\n") + "\r\n").toUtf8(); }

// Works on its own copy, so the shared constants stay as they are and calls can be nested to
// change two fields. The index must lie within the list, 0 to 10 for an entry.
QStringList with(QStringList fields, int field, const QString &text)
{
    fields[field] = text;
    return fields;
}

// Stops the whole run when the text is not in the card: an expectation that quietly stayed
// unchanged would test something else than its row says. All occurrences are replaced, so the text
// given has to be specific enough to hit just the one meant.
QByteArray replaced(QByteArray card, const QByteArray &from, const QByteArray &to)
{
    if (!card.contains(from))
        qFatal("no %s in the card", from.constData());
    return card.replace(from, to);
}

// A card as its properties: unfolded, names in upper case, in sorted order, so that cards compare
// as the server keeps them (it reorders and folds) and not by their bytes.
QStringList properties(QByteArray card)
{
    // Line ends are made plain first, because the unfolding below looks for a line feed followed
    // by one space or tab. So "NOTE:ab\r\n c" becomes "NOTE:abc"; with the CR still in place no
    // fold would be found whole.
    card.replace("\r\n", "\n");
    card.replace("\n ", "");
    card.replace("\n\t", "");
    QStringList lines;
    // Blank lines, such as the one after the final line end, are dropped. Each other line must
    // hold a colon, since the part before the first one is cut off as its head.
    for (const QByteArray &line : card.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        // The name in upper case, the parameters in sorted order: servers change both.
        const qsizetype colon = line.indexOf(':');
        QByteArrayList head = line.first(colon).split(';');
        // Only the name is put in upper case; parameters keep their case and are sorted behind it,
        // and the value is left untouched. So "tel;TYPE=work;PREF=1:5" becomes
        // "TEL;PREF=1;TYPE=work:5".
        head[0] = head[0].toUpper();
        std::sort(head.begin() + 1, head.end());
        lines.append(QString::fromUtf8(head.join(';') + line.sliced(colon)));
    }
    // Sorting lets an expected card add a property at a convenient spot, as "ADR" before "NOTE:",
    // without knowing where the server will put it. Repeated properties stay in the list as often
    // as they occur, so a doubled one is still a difference.
    lines.sort();
    return lines;
}

// Keeps the card file names as keys, so that two sets of cards are equal only when the same names
// hold equal properties.
QMap<QString, QStringList> byProperties(const QMap<QString, QByteArray> &cards)
{
    QMap<QString, QStringList> out;
    for (auto at = cards.cbegin(); at != cards.cend(); ++at)
        out.insert(at.key(), properties(at.value()));
    return out;
}

// Every entry file of Data by name, with the master list.
QMap<QString, QByteArray> dataFiles()
{
    // Reads the folder by its relative path, so it sees the Data of whatever folder is current.
    // Hidden files are not listed, because QDir leaves them out unless asked: a name starting with
    // a dot, such as a lock file's, would not show in a comparison made with this.
    QMap<QString, QByteArray> files;
    for (const QString &name : QDir("Data").entryList(QDir::Files))
        files.insert(name, WorkingFolder::read(("Data/" + name).toUtf8()));
    return files;
}

// The entry files of Data opened while it lives, as the kernel reports them: whoever opens them,
// this process or a child.
class OpenedEntryFiles
{
public:
    // The watch must exist before the sync starts, as only later openings are reported. It is on
    // the folder, which also covers files created or renamed into it afterwards. The descriptor
    // does not block, which lets names() stop when nothing is queued.
    OpenedEntryFiles()
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd < 0 || inotify_add_watch(m_fd, "Data", IN_OPEN) < 0)
            qFatal("Data cannot be watched");
    }
    ~OpenedEntryFiles() { close(m_fd); }
    // Takes the waiting events off the queue, so a second call gives only what was opened since
    // the first. The result is sorted and names a file once however often it was opened, which
    // lets it be compared with a plain list.
    QStringList names() const
    {
        QStringList names;
        // The kernel puts whole events into the buffer one behind the other, and they are read in
        // place as inotify_event, hence the alignment. The loop ends when read gives no bytes or
        // fails, which is what happens on an empty queue.
        alignas(inotify_event) char buffer[65536];
        for (ssize_t n; (n = read(m_fd, buffer, sizeof buffer)) > 0;) {
            for (char *at = buffer; at < buffer + n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(at);
                // An event about the folder itself carries no name and has a length of 0; it
                // becomes an empty string and falls out at the test for ".dat". That test also
                // drops the master list and temporary files with other endings.
                const QString name = QString::fromUtf8(event->len ? event->name : "");
                if (name.endsWith(u".dat") && !names.contains(name))
                    names.append(name);
                // Events differ in size: the fixed part is followed by len bytes of name, padding
                // included. Stepping by the fixed size alone would land in the middle of a name.
                at += sizeof(inotify_event) + event->len;
            }
        }
        names.sort();
        return names;
    }

private:
    int m_fd;
};

// Returns in the next second of the clock that stamps files: every file changed before is then
// settled, its status a sure sign of its bytes.
void waitForTheNextSecond()
{
    // Polls every 20 ms, so the wait is at most about a second: called at 12.30 s on that clock,
    // it returns shortly after 13.00. The coarse clock matters, since a finer one may already show
    // the new second while files are still stamped with the old.
    timespec start, now;
    clock_gettime(CLOCK_REALTIME_COARSE, &start);
    do {
        usleep(20000);
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
    } while (now.tv_sec == start.tv_sec);
}

// Writes `bytes` over the start of the file, in place: the same inode, and with `modified`
// given, that time of modification (the time of change is the kernel's own).
void writeInPlace(const QByteArray &path, const QByteArray &bytes, const timespec *modified)
{
    // Opened without truncating or creating: the file must exist, and bytes past the end of a
    // shorter text would remain. The callers pass a text of the old size, as "555 0199" for "555
    // 0100", since an equal size is part of what they test.
    const int fd = open(path.constData(), O_WRONLY);
    if (fd < 0 || write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size())
        qFatal("%s cannot be written", path.constData());
    if (modified) {
        // The first time is that of access, left alone by UTIME_OMIT, and the second that of
        // modification. It is set after the write, because writing stamps the file anew.
        const timespec times[2] = { { 0, UTIME_OMIT }, *modified };
        futimens(fd, times);
    }
    close(fd);
}

// The structure starts as zeros, so a file that cannot be looked at gives time 0. Its callers use
// files that the first sync left in place, and must ask before they write.
timespec modifiedOf(const QByteArray &path)
{
    struct stat st
    {
    };
    stat(path.constData(), &st);
    return st.st_mtim;
}

using Entries = QMap<QString, QStringList>;
using Cards = QMap<QString, QByteArray>;

// What a sync left, in the same shape whether it ran as a process or in this one. A status of -1
// stands for a run that crashed or was stopped after the time limit; no normal exit gives it.
struct Run
{
    int status = -1;
    QByteArray out;
    QByteArray err;
    // The trailing line end is trimmed, so that the last element is the line of counts and not an
    // empty one. With no output at all the list holds one empty line.
    QByteArrayList lines() const { return out.trimmed().split('\n'); }
};

} // namespace

// Qt Test runs init(), the test function and cleanup() in that order for each test, and for each
// row of a test with data. State that must not pass from one to the next therefore belongs in
// init(); the members below are otherwise kept for the whole run.
class SyncCommandTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void histories_data();
    void histories();
    void firstSyncIsTheUnion();
    void importedEntryMeetsItsCard_data();
    void importedEntryMeetsItsCard();
    void dryRunChangesNothing();
    void refusedWriteIsMergedNotOverwritten();
    void editBeatsADeletionMidSync();
    void missingEtagIsFetchedAgain();
    void entryFilesReadOnlyWhenChanged();
    void aFirstSyncsEntriesReadBackOnce();
    void killedAtRandomPoints();
    void serverGoesAwayMidSync();
    void lostAnswerToACreate();
    void discoveryFromTheServersAddress();
    void wrongPassword();
    void passwordSources();
    void emptiedSideIsRefused();
    void tlsWithATestAuthority();
    void secondSyncWaitsForTheFirst();
    void aLockFileLeftIsReported();
    void stateFolderIsTheOwnersAlone_data();
    void stateFolderIsTheOwnersAlone();

private:
    // An empty args list is a bare sync, which uses the address and user remembered from an
    // earlier one. Values in extra win over those of environment().
    Run sync(const QStringList &args, const QProcessEnvironment &extra = QProcessEnvironment());
    QProcessEnvironment environment() const;
    // Data with Smith-John, the server with Ada's card, and one sync that put both on both sides.
    void firstSync(TestServer &server, const QString &book = QString());
    void addHistories(const QString &server);
    // A proxy in front of `server`, misbehaving as `args` say; its port.
    int startProxy(QProcess &proxy, TestServer &server, const QStringList &args);
    Run syncInThisProcess(const QStringList &args, const QProcessEnvironment &env);
    // tovrin-cards import FILE, run as a person runs it.
    int import(const QString &file);
    QString recordingPath() const;

    // One folder for the whole run, emptied by init(). It holds the state that syncs keep, and
    // doubles as HOME for whatever is run.
    QTemporaryDir m_home;
    // Handed by reference to the servers and transports of a test, so it must stay the same object
    // while they live; init() replaces its contents only between tests.
    Recording m_recording;
    QString m_proxyLog; // where a replayed proxy logs the requests it was sent
    // Borrowed, not owned: a test that sets it points it at an object of its own and must set it
    // back to null before that object goes.
    FileSystem *m_files
        = nullptr; // what a sync in this process reaches files through, if not the system
};

// The tests compare messages word for word, and a sync in this process takes its language from
// this process. Child processes get the same setting from environment().
void SyncCommandTest::initTestCase() { qputenv("LANGUAGE", "C"); }

void SyncCommandTest::init()
{
    // Every test starts with no sync state: a home of its own.
    QDir(m_home.path()).removeRecursively();
    // The removal above takes the temporary folder itself away and not just its contents, so it
    // has to be made again before anything is put into it.
    QDir().mkpath(m_home.path());
    m_recording = Recording();
    m_proxyLog.clear();
    if (replaying()) {
        m_recording.name(QStringLiteral("{origin}"), TestServer::ReplayOrigin);
        m_recording.name(QStringLiteral("{proxy}"), TestServer::ReplayProxy);
        m_recording.read(recordingPath());
    }
}

// In a replay, a request that differed, or a recorded exchange never asked for, fails the test
// even when its own checks passed. When recording, the file is written only after a test that did
// not fail, so a broken run leaves the former recording alone, and a skipped test with nothing
// recorded writes nothing.
void SyncCommandTest::cleanup()
{
    if (replaying())
        QVERIFY2(m_recording.problems().isEmpty(),
            qPrintable(m_recording.problems().join(QStringLiteral("\n"))));
    else if (InProcess && !QTest::currentTestFailed() && !m_recording.isEmpty())
        QVERIFY(m_recording.write(recordingPath()));
}

// Gives each test function and row a file of its own. The row "vCard 4.0 card edited here" of
// histories gives "histories-vcard-4-0-card-edited-here.txt".
QString SyncCommandTest::recordingPath() const
{
    QString name = QString::fromLatin1(QTest::currentTestFunction());
    if (const char *tag = QTest::currentDataTag())
        name += u'-' + QString::fromUtf8(tag).toLower();
    // Each run of other characters becomes one hyphen, so "-below ~/.local/state" ends up as
    // "-below-local-state". Rows of one test must differ in more than punctuation or case, or they
    // would share a file. Renaming a test or a row means renaming its recording.
    name.replace(QRegularExpression(QStringLiteral("[^a-z0-9A-Z]+")), QStringLiteral("-"));
    // A replay reads from the folder fixed when the test was built, while a recording run writes
    // to the folder the variable names; the two need not be the same.
    const QString folder = replaying() ? QStringLiteral(TOVRIN_SYNC_RECORDINGS)
                                       : qEnvironmentVariable("TOVRIN_SYNC_RECORD");
    return folder + u'/' + name + QStringLiteral(".txt");
}

// Starts from the real environment, so that programs and libraries are still found, and replaces
// what would let the person's own setup in: home, state folder, password and language. The proxy
// variables are removed because the servers run on this machine and must be reached directly.
QProcessEnvironment SyncCommandTest::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", m_home.path());
    env.insert("XDG_STATE_HOME", m_home.path() + "/state");
    env.insert("TOVRIN_DAV_PASSWORD", PrivateRadicale::Password);
    env.insert("LANGUAGE", "C");
    env.remove("http_proxy");
    env.remove("https_proxy");
    env.remove("HTTP_PROXY");
    env.remove("HTTPS_PROXY");
    return env;
}

Run SyncCommandTest::sync(const QStringList &args, const QProcessEnvironment &extra)
{
    QProcessEnvironment env = environment();
    // Laid over the defaults one by one. An empty value here makes a variable that is set but
    // empty, which is not the same as taking it away; a test that needs it gone builds its own
    // environment.
    for (const QString &key : extra.keys())
        env.insert(key, extra.value(key));
    if (InProcess)
        return syncInThisProcess(args, env);
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(TOVRIN_CARDS, QStringList { "sync" } + args);
    Run run;
    // A command that hangs for two minutes is killed and waited for, and the Run goes back with
    // status -1 and no output, so that the caller's comparison fails instead of the run standing
    // still.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// Runs the sync with a transport chosen by the mode: a replay answers from m_recording and uses no
// login, a recording run wraps a real DavClient and notes what passes through. Either way the
// outcome comes back as the same Run that the command gives.
Run SyncCommandTest::syncInThisProcess(const QStringList &args, const QProcessEnvironment &env)
{
    // How many requests earlier syncs of this test have replayed. Only those after this point
    // belong to the present one and are added to the proxy's log below.
    const qsizetype before = m_recording.replayed().size();
    const SyncOutcome outcome = syncInProcess(
        args, env,
        [this](const SyncWiring::Login &login, QString &) -> std::unique_ptr<DavTransport> {
            if (replaying())
                return std::make_unique<ReplayTransport>(m_recording);
            return std::make_unique<RecordingTransport>(
                std::make_unique<DavClient>(login.user, login.password), m_recording);
        },
        m_files);
    // Set only in a replay, where no proxy runs to write the log. The old contents are read first
    // and written back with the new lines, so that several syncs add up in one log.
    if (!m_proxyLog.isEmpty()) {
        // What the proxy would have logged of the requests sent to it: "METHOD path".
        QByteArray log = WorkingFolder::read(m_proxyLog.toUtf8());
        for (const DavRequest &request : m_recording.replayed().sliced(before)) {
            if (request.url.port() == QUrl(TestServer::ReplayProxy).port())
                log += request.method + ' ' + request.url.path(QUrl::FullyEncoded).toUtf8() + '\n';
        }
        WorkingFolder::write(m_proxyLog.toUtf8(), log);
    }
    return { outcome.status, outcome.out, outcome.err };
}

// Starts the command as a child process in both builds, unlike sync(). Gives its exit code, or -1
// when it crashed or did not end within a minute.
int SyncCommandTest::import(const QString &file)
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(TOVRIN_CARDS, { "import", file });
    if (!process.waitForFinished(60000))
        return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Brings both sides to a known agreement that later edits are measured against. The server must
// not hold ada.vcf yet, since 201 is the answer to a card newly made. An empty book means the
// server's own address; tests with a proxy pass the proxied one, which later bare syncs then use.
// A check that fails here leaves only this function, and the caller runs on with the failure
// noted.
void SyncCommandTest::firstSync(TestServer &server, const QString &book)
{
    QCOMPARE(server.put("ada.vcf", AdaCard).status, 201);
    WorkingFolder::write("Data/Smith-John.dat", entryBytes(SmithFields));
    WorkingFolder::write("Data/masterlist.tvx", "Smith-John\r\n");
    const Run run = sync({ book.isEmpty() ? server.book().toString() : book, "--user", "alice" });
    QCOMPARE(run.status, 0);
    QCOMPARE(run.lines(),
        QByteArrayList({ "pulled Lovelace-Ada", "pushed Smith-John",
            "1 pulled, 1 pushed, 0 merged, 0 deleted here, 0 deleted there, 0 left alone" }));
}

// In a replay nothing is started: the proxy's effects are already in the recorded answers, and the
// QProcess stays idle, so the callers' kill and wait do nothing. Otherwise the caller owns the
// process and has to stop it. A return of 0 means that it did not come up.
int SyncCommandTest::startProxy(QProcess &proxy, TestServer &server, const QStringList &args)
{
    if (replaying()) {
        // The value after "--log" is the file name. It is remembered so that syncInThisProcess()
        // can write the lines the proxy would have written.
        const qsizetype log = args.indexOf(QStringLiteral("--log"));
        if (log >= 0)
            m_proxyLog = args.value(log + 1);
        return QUrl(TestServer::ReplayProxy).port();
    }
    proxy.start("python3", QStringList { TOVRIN_DAV_PROXY, server.root().toString() } + args);
    // The script prints the port it listens on as its first line, and that line is also the sign
    // that it is ready. Naming the address before any request goes through keeps the changing port
    // number out of the recording.
    if (!proxy.waitForReadyRead(20000))
        return 0;
    const int port = proxy.readLine().trimmed().toInt();
    m_recording.name(QStringLiteral("{proxy}"), QStringLiteral("http://127.0.0.1:%1").arg(port));
    return port;
}

// A history is what changed on either side after a first sync that left Smith-John (an entry
// made here) and Lovelace-Ada (a card made on a phone) on both; the second sync is a bare one, as
// the timer runs it.
void SyncCommandTest::histories_data()
{
    // The rows stream their values in the order of these columns, kind first from the row helper
    // and the rest after it. A column moved or added here needs the same change in every row, and
    // histories() fetches them by these names.
    QTest::addColumn<QString>("kind"); // the server: "Radicale" or "Xandikos"
    QTest::addColumn<Entries>("here"); // entry name → fields, none: deleted
    QTest::addColumn<Cards>("there"); // card file → card, empty: deleted
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<Entries>("entriesAfter");
    QTest::addColumn<QByteArray>("masterListAfter");
    QTest::addColumn<Cards>("cardsAfter");

    // The histories on Radicale, and where a server runs, also on Xandikos (whose answers the
    // replay has no recording of).
    addHistories(QStringLiteral("Radicale"));
    if (!InProcess)
        addHistories(QStringLiteral("Xandikos"));
}

// Adds the same rows for one kind of server. A row gives the changes made on each side after
// firstSync(), then the lines expected from the next sync and the full state of both sides;
// unchanged entries and cards must be listed as well, since everything is compared.
void SyncCommandTest::addHistories(const QString &server)
{
    // On Radicale the tag is the bare name, which also gives the recording its file name. Other
    // servers add theirs, as in "edited here on Xandikos", because tags must differ within one
    // test.
    const auto row = [&](const char *name) -> QTestData & {
        const QString tag = server == u"Radicale"
            ? QString::fromLatin1(name)
            : QString::fromLatin1(name) + QStringLiteral(" on ") + server;
        return QTest::newRow(qPrintable(tag)) << server;
    };
    using Here = QMap<QString, QStringList>;
    using There = QMap<QString, QByteArray>;
    const Here both = { { "Lovelace-Ada", AdaFields }, { "Smith-John", SmithFields } };
    const There cards = { { "ada.vcf", AdaCard }, { SmithCardName, SmithCard } };
    const QByteArray bothListed = "Lovelace-Ada\r\nSmith-John\r\n";
    const QByteArray counts0
        = "0 pulled, 0 pushed, 0 merged, 0 deleted here, 0 deleted there, 0 left alone";

    row("nothing changed") << Here() << There() << QByteArrayList { counts0 } << both << bothListed
                           << cards;
    // Ada's card had no address, so the city makes a new ADR with "London" as the fourth of its
    // seven parts. The properties that no field holds, such as PHOTO and X-CUSTOM, must come
    // through the push unchanged.
    row("edited here")
        << Here { { "Lovelace-Ada", with(AdaFields, 4, "London") } } << There()
        << QByteArrayList { "pushed Lovelace-Ada",
               "0 pulled, 1 pushed, 0 merged, 0 deleted here, 0 deleted there, 0 left alone" }
        << Here { { "Lovelace-Ada", with(AdaFields, 4, "London") }, { "Smith-John", SmithFields } }
        << bothListed
        << There { { "ada.vcf", replaced(AdaCard, "NOTE:", "ADR:;;;London;;;\r\nNOTE:") },
               { SmithCardName, SmithCard } };
    row("edited there")
        << Here()
        << There { { "ada.vcf", replaced(AdaCard, "NOTE:first note", "NOTE:second note") } }
        << QByteArrayList { "pulled Lovelace-Ada",
               "1 pulled, 0 pushed, 0 merged, 0 deleted here, 0 deleted there, 0 left alone" }
        << Here { { "Lovelace-Ada", with(AdaFields, 10, "second note") },
               { "Smith-John", SmithFields } }
        << bothListed
        << There { { "ada.vcf", replaced(AdaCard, "NOTE:first note", "NOTE:second note") },
               { SmithCardName, SmithCard } };
    // The phone number changed here and the email there. Compared with what the last sync agreed
    // on, no field changed twice, so both changes are kept and nothing is added to the notes.
    row("different fields on both sides")
        << Here { { "Smith-John", with(SmithFields, 7, "555 0199") } }
        << There { { SmithCardName, replaced(SmithCard, "EMAIL:john@", "EMAIL:j.smith@") } }
        << QByteArrayList { "merged Smith-John",
               "0 pulled, 0 pushed, 1 merged, 0 deleted here, 0 deleted there, 0 left alone" }
        << Here { { "Lovelace-Ada", AdaFields },
               { "Smith-John", with(with(SmithFields, 7, "555 0199"), 9, "j.smith@example.com") } }
        << bothListed
        << There { { "ada.vcf", AdaCard },
               { SmithCardName,
                   replaced(replaced(SmithCard, "EMAIL:john@", "EMAIL:j.smith@"),
                       "TEL;TYPE=voice:555 0100", "TEL;TYPE=voice:555 0199") } };
    // The cell number went from +44 1 to +44 7 here and to +44 8 there. The one from here stays in
    // the field, and the other is kept as a line in the notes on both sides. That line break is
    // CRLF in the entry file and a written-out \n in the card.
    row("one field on both sides")
        << Here { { "Lovelace-Ada", with(AdaFields, 7, "+44 7") } }
        << There { { "ada.vcf", replaced(AdaCard, "TEL;TYPE=cell:+44 1", "TEL;TYPE=cell:+44 8") } }
        << QByteArrayList { "merged Lovelace-Ada",
               "0 pulled, 0 pushed, 1 merged, 0 deleted here, 0 deleted there, 0 left alone" }
        << Here { { "Lovelace-Ada",
                      with(with(AdaFields, 7, "+44 7"), 10,
                          "first note\r\nPhone elsewhere: +44 8") },
               { "Smith-John", SmithFields } }
        << bothListed
        << There { { "ada.vcf",
                       replaced(replaced(AdaCard, "TEL;TYPE=cell:+44 1", "TEL;TYPE=cell:+44 7"),
                           "NOTE:first note", "NOTE:first note\\nPhone elsewhere: +44 8") },
               { SmithCardName, SmithCard } };
    // An empty field list tells histories() to remove the entry file and its line in the master
    // list. As the card did not change meanwhile, it is deleted on the server.
    row("deleted here")
        << Here { { "Lovelace-Ada", {} } } << There()
        << QByteArrayList { "deleted there Lovelace-Ada",
               "0 pulled, 0 pushed, 0 merged, 0 deleted here, 1 deleted there, 0 left alone" }
        << Here { { "Smith-John", SmithFields } } << QByteArray("Smith-John\r\n")
        << There { { SmithCardName, SmithCard } };
    row("deleted there")
        << Here() << There { { SmithCardName, QByteArray() } }
        << QByteArrayList { "deleted here Smith-John",
               "0 pulled, 0 pushed, 0 merged, 1 deleted here, 0 deleted there, 0 left alone" }
        << Here { { "Lovelace-Ada", AdaFields } } << QByteArray("Lovelace-Ada\r\n")
        << There { { "ada.vcf", AdaCard } };
    // An edit weighs more than a deletion: the entry comes back with the new note and counts as a
    // plain pull, with no deletion on either side.
    row("deleted here, edited there")
        << Here { { "Lovelace-Ada", {} } }
        << There { { "ada.vcf", replaced(AdaCard, "NOTE:first note", "NOTE:call back") } }
        << QByteArrayList { "pulled Lovelace-Ada",
               "1 pulled, 0 pushed, 0 merged, 0 deleted here, 0 deleted there, 0 left alone" }
        << Here { { "Lovelace-Ada", with(AdaFields, 10, "call back") },
               { "Smith-John", SmithFields } }
        << bothListed
        << There { { "ada.vcf", replaced(AdaCard, "NOTE:first note", "NOTE:call back") },
               { SmithCardName, SmithCard } };
    // The reverse case. The card is made again under its former file name, since the entry's name,
    // and with it the UID, did not change.
    row("edited here, deleted there")
        << Here { { "Smith-John", with(SmithFields, 10, "moved") } }
        << There { { SmithCardName, QByteArray() } }
        << QByteArrayList { "pushed Smith-John",
               "0 pulled, 1 pushed, 0 merged, 0 deleted here, 0 deleted there, 0 left alone" }
        << Here { { "Lovelace-Ada", AdaFields }, { "Smith-John", with(SmithFields, 10, "moved") } }
        << bothListed
        << There { { "ada.vcf", AdaCard },
               { SmithCardName, replaced(SmithCard, "Met at the fair", "moved") } };
    // Both N and FN are changed, as a phone does on a rename. The entry's name comes from N, last
    // name first, so "Lovelace-Ada" has to become "Lovelace-Augusta".
    const QByteArray augusta
        = replaced(replaced(AdaCard, "N:Lovelace;Ada;;;", "N:Lovelace;Augusta;;;"),
            "FN:Ada Lovelace", "FN:Augusta Lovelace");
    // To the folder a rename is a new entry and the end of an old one, hence two lines and a count
    // in two columns. On the server it remains one card, still called ada.vcf.
    row("renamed there")
        << Here() << There { { "ada.vcf", augusta } }
        << QByteArrayList { "pulled Lovelace-Augusta", "deleted here Lovelace-Ada",
               "1 pulled, 0 pushed, 0 merged, 1 deleted here, 0 deleted there, 0 left alone" }
        << Here { { "Lovelace-Augusta", with(AdaFields, 0, "Augusta") },
               { "Smith-John", SmithFields } }
        << QByteArray("Lovelace-Augusta\r\nSmith-John\r\n")
        << There { { "ada.vcf", augusta }, { SmithCardName, SmithCard } };
    // A vCard 4.0 card keeps its version, and a number added to it is text, as 4.0 asks.
    const QByteArray grace4
        = "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:urn:uuid:grace\r\nFN:Grace Hopper\r\n"
          "N:Hopper;Grace;;;\r\nKIND:individual\r\nTEL;VALUE=uri;TYPE=cell:tel:+1-555-0101\r\n"
          "X-SOCIALPROFILE;TYPE=mastodon:https://example.org/@grace\r\nEND:VCARD\r\n";
    // Entry and card are both new and meet by name, with no earlier agreement to compare with. The
    // phone from here, 0199, takes the place of 0101 inside the existing "tel:" value, 0101 moves
    // to the notes, and the fax 0102 becomes a new TEL marked as text.
    row("vCard 4.0 card edited here")
        << Here { { "Hopper-Grace",
               { "Grace", "Hopper", "", "", "", "", "", "+1-555-0199", "+1-555-0102", "", "" } } }
        << There { { "grace.vcf", grace4 } }
        << QByteArrayList { "merged Hopper-Grace",
               "0 pulled, 0 pushed, 1 merged, 0 deleted here, 0 deleted there, 0 left alone" }
        << Here { { "Hopper-Grace",
                      { "Grace", "Hopper", "", "", "", "", "", "+1-555-0199", "+1-555-0102", "",
                          "Phone elsewhere: +1-555-0101" } },
               { "Lovelace-Ada", AdaFields }, { "Smith-John", SmithFields } }
        << QByteArray("Hopper-Grace\r\nLovelace-Ada\r\nSmith-John\r\n")
        << There { { "ada.vcf", AdaCard }, { SmithCardName, SmithCard },
               { "grace.vcf",
                   replaced(replaced(grace4, "tel:+1-555-0101", "tel:+1-555-0199"), "END:VCARD",
                       "TEL;VALUE=text;TYPE=fax:+1-555-0102\r\nNOTE:Phone elsewhere: "
                       "+1-555-0101\r\nEND:VCARD") } };
    // Cher has no last name, so the entry is called "-Cher". The group and the name with a slash
    // stay on the server untouched, each with its reason in the output, and do not turn the exit
    // status into a failure. "Hopper-Grace" among the cards has no ".vcf": histories() turns it
    // into the file name made from the UID.
    row("new on both sides, a group and a card no file may be named by")
        << Here { { "Hopper-Grace", { "Grace", "Hopper", "", "", "", "", "", "", "", "", "" } } }
        << There { { "cher.vcf",
                       "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:cher\r\nN:;Cher;;;\r\nFN:Cher\r\n"
                       "EMAIL:cher@example.com\r\nEND:VCARD\r\n" },
               { "group.vcf",
                   "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:g\r\nKIND:group\r\nFN:Friends\r\n"
                   "N:Friends;;;;\r\nEND:VCARD\r\n" },
               { "slash.vcf",
                   "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:s\r\nN:AC/DC;;;;\r\nFN:AC/"
                   "DC\r\nEND:VCARD\r\n" } }
        << QByteArrayList { "pulled -Cher", "left alone /alice/contacts/group.vcf: a group card",
               "left alone /alice/contacts/slash.vcf: its name holds a character that no file name "
               "may hold (\\ / : * ? \" < > | or a control character)",
               "pushed Hopper-Grace",
               "1 pulled, 1 pushed, 0 merged, 0 deleted here, 0 deleted there, 2 left alone" }
        << Here { { "-Cher", { "Cher", "", "", "", "", "", "", "", "", "cher@example.com", "" } },
               { "Hopper-Grace", { "Grace", "Hopper", "", "", "", "", "", "", "", "", "" } },
               { "Lovelace-Ada", AdaFields }, { "Smith-John", SmithFields } }
        << QByteArray("-Cher\r\nHopper-Grace\r\nLovelace-Ada\r\nSmith-John\r\n")
        << There { { "ada.vcf", AdaCard }, { SmithCardName, SmithCard },
               { "cher.vcf",
                   "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:cher\r\nN:;Cher;;;\r\nFN:Cher\r\n"
                   "EMAIL:cher@example.com\r\nEND:VCARD\r\n" },
               { "group.vcf",
                   "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:g\r\nKIND:group\r\nFN:Friends\r\n"
                   "N:Friends;;;;\r\nEND:VCARD\r\n" },
               { "slash.vcf",
                   "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:s\r\nN:AC/DC;;;;\r\nFN:AC/"
                   "DC\r\nEND:VCARD\r\n" },
               { "Hopper-Grace",
                   "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + cardUid("Hopper-Grace").toUtf8()
                       + "\r\nN:Hopper;Grace;;;\r\nFN:Grace Hopper\r\nEND:VCARD\r\n" } };
}

// Applies one row: a first sync, the changes on both sides, a bare sync, then a comparison of the
// output, all of Data and all cards.
void SyncCommandTest::histories()
{
    QFETCH(QString, kind);
    QFETCH(Entries, here);
    QFETCH(Cards, there);
    QFETCH(QByteArrayList, lines);
    QFETCH(Entries, entriesAfter);
    QFETCH(QByteArray, masterListAfter);
    QFETCH(Cards, cardsAfter);

    TestServer server(m_recording, serverMode(), PrivateDavServer::Transport::Http,
        kind == u"Xandikos" ? TestServer::Kind::Xandikos : TestServer::Kind::Radicale);
    if (!server.skipReason().isEmpty())
        QSKIP(qPrintable(server.skipReason()));
    WorkingFolder folder;
    firstSync(server);

    // Read after the first sync, so it already lists both entries. The loop edits this copy, and
    // it is written back once after all changes.
    QByteArray list = WorkingFolder::read("Data/masterlist.tvx");
    for (auto at = here.cbegin(); at != here.cend(); ++at) {
        const QByteArray line = at.key().toUtf8() + "\r\n";
        if (at.value().isEmpty()) {
            QFile::remove("Data/" + at.key() + ".dat");
            // The line is matched with its line end, so that the whole line goes and no empty one
            // is left behind. Below, a name is added only if it is not listed yet; an edited entry
            // already is.
            list.replace(line, "");
        } else {
            WorkingFolder::write(("Data/" + at.key() + ".dat").toUtf8(), entryBytes(at.value()));
            if (!list.contains(line))
                list += line;
        }
    }
    WorkingFolder::write("Data/masterlist.tvx", list);
    for (auto at = there.cbegin(); at != there.cend(); ++at) {
        // Servers answer a changed, a new and a deleted card with different codes, so any status
        // from 200 to 299 will do.
        if (at.value().isEmpty())
            QVERIFY(server.remove(at.key()).status / 100 == 2);
        else
            QVERIFY(server.put(at.key(), at.value()).status / 100 == 2);
    }

    const Run run = sync({});
    // A card is named by its path, which is the server's own.
    for (QByteArray &line : lines)
        line.replace("/alice/contacts/", server.book().path().toUtf8());
    QCOMPARE(run.lines(), lines);
    QCOMPARE(run.status, 0);

    // Built for the whole folder, master list included, so a file too many in Data fails the test
    // just as one too few does.
    QMap<QString, QByteArray> expectedFiles;
    for (auto at = entriesAfter.cbegin(); at != entriesAfter.cend(); ++at)
        expectedFiles.insert(at.key() + ".dat", entryBytes(at.value()));
    expectedFiles.insert("masterlist.tvx", masterListAfter);
    QCOMPARE(dataFiles(), expectedFiles);

    QMap<QString, QByteArray> expectedCards;
    QMap<QString, QByteArray> actual = server.cards();
    for (auto at = cardsAfter.cbegin(); at != cardsAfter.cend(); ++at) {
        // A card pushed for a new entry is named by its UID, which the name gives.
        const QString name = at.key().endsWith(".vcf") ? at.key() : cardUid(at.key()) + ".vcf";
        expectedCards.insert(name, at.value());
    }
    // The names alone are compared first: a card too many or too few then fails with a short
    // message, before the longer comparison of contents.
    QCOMPARE(byProperties(actual).keys(), byProperties(expectedCards).keys());
    QCOMPARE(byProperties(actual), byProperties(expectedCards));
}

// With no earlier agreement, a field empty on one side is not a deletion: the result holds what
// either side knows. The address given is the server's root, so the book has to be found first.
void SyncCommandTest::firstSyncIsTheUnion()
{
    TestServer server(m_recording, serverMode());
    if (!server.skipReason().isEmpty())
        QSKIP(qPrintable(server.skipReason()));
    WorkingFolder folder;
    // Ada is on both sides: the phone has her numbers, this folder her city and other notes.
    QCOMPARE(server.put("ada.vcf", AdaCard).status, 201);
    const QStringList adaHere
        = { "Ada", "Lovelace", "", "", "London", "", "", "", "", "", "met at the Society" };
    WorkingFolder::write("Data/Lovelace-Ada.dat", entryBytes(adaHere));
    WorkingFolder::write("Data/Smith-John.dat", entryBytes(SmithFields));
    // The master list spells the name in lower case while the file does not. The sync must see
    // them as one entry: the expected list below keeps the line as it was and has no second one.
    WorkingFolder::write("Data/masterlist.tvx", "lovelace-ada\r\nSmith-John\r\n");

    const Run run = sync({ server.root().toString(), "--user", "alice" });
    QCOMPARE(run.lines(),
        QByteArrayList({ "merged Lovelace-Ada", "pushed Smith-John",
            "0 pulled, 1 pushed, 1 merged, 0 deleted here, 0 deleted there, 0 left alone" }));
    QCOMPARE(run.status, 0);
    // The city is from here, phone and email from the card. Both sides have notes, so the ones
    // from here stay first and the card's follow behind "Notes elsewhere:".
    const QStringList adaMerged = { "Ada", "Lovelace", "", "", "London", "", "", "+44 1", "",
        "ada@example.com", "met at the Society\r\nNotes elsewhere: first note" };
    QCOMPARE(dataFiles(),
        Cards({ { "Lovelace-Ada.dat", entryBytes(adaMerged) },
            { "Smith-John.dat", entryBytes(SmithFields) },
            { "masterlist.tvx", "lovelace-ada\r\nSmith-John\r\n" } }));
    const Cards expected
        = { { "ada.vcf",
                replaced(replaced(AdaCard, "NOTE:first note",
                             "NOTE:met at the Society\\nNotes elsewhere: first note"),
                    "BDAY", "ADR:;;;London;;;\r\nBDAY") },
              { SmithCardName, SmithCard } };
    QCOMPARE(byProperties(server.cards()), byProperties(expected));

    // The same entry made on a second computer meets the card the first one pushed.
    QDir().mkpath("second/Data");
    // The second folder has no history of its own, though the home is the same. Smith-John is made
    // there independently, gets the same UID from the same name and finds an equal card, so it
    // needs no line in the output and the server still holds two cards.
    QDir::setCurrent("second");
    WorkingFolder::write("Data/Smith-John.dat", entryBytes(SmithFields));
    WorkingFolder::write("Data/masterlist.tvx", "Smith-John\r\n");
    const Run second = sync({ server.book().toString(), "--user", "alice" });
    QCOMPARE(second.lines(),
        QByteArrayList({ "pulled Lovelace-Ada",
            "1 pulled, 0 pushed, 0 merged, 0 deleted here, 0 deleted there, 0 left alone" }));
    QCOMPARE(server.cards().size(), 2);
    QDir::setCurrent("..");
}

// The two rows differ in one digit of the birthday on the server, which decides whether the
// imported birthday line says something that the card does not.
void SyncCommandTest::importedEntryMeetsItsCard_data()
{
    QTest::addColumn<QByteArray>("serverCard"); // what the server holds of the card imported
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QByteArray>("noteThere"); // the server's NOTE afterwards

    const QByteArray counts0
        = "0 pulled, 0 pushed, 0 merged, 0 deleted here, 0 deleted there, 0 left alone";
    QTest::newRow("the same card")
        << AdaCard << QByteArrayList { counts0 } << QByteArray("NOTE:first note");
    // The phone's birthday is another: the imported line is then the entry's own note.
    QTest::newRow("another birthday")
        << replaced(AdaCard, "BDAY:1815-12-10", "BDAY:1815-12-11")
        << QByteArrayList { "pushed Lovelace-Ada",
               "0 pulled, 1 pushed, 0 merged, 0 deleted here, 0 deleted there, 0 left alone" }
        << QByteArray("NOTE:first note\\nBirthday: 1815-12-10");
}

// A card imported, and the same card on the server: the notes' lines the import made of its
// properties restate the card, so they are neither the server's notes "elsewhere" here nor text
// copies of the card's own properties in its NOTE. A line the card does not restate is a note.
void SyncCommandTest::importedEntryMeetsItsCard()
{
    QFETCH(QByteArray, serverCard);
    QFETCH(QByteArrayList, lines);
    QFETCH(QByteArray, noteThere);
    TestServer server(m_recording, serverMode());
    if (!server.skipReason().isEmpty())
        QSKIP(qPrintable(server.skipReason()));
    WorkingFolder folder;
    // This copy of the card is only the file to import. The server gets its own below, after the
    // import, so the two meet for the first time in the sync.
    WorkingFolder::write("ada.vcf", AdaCard);
    QCOMPARE(import("ada.vcf"), 0);
    const QByteArray imported = WorkingFolder::read("Data/Lovelace-Ada.dat");
    // Properties without a field become lines of the notes, among them the second number: the
    // phone field has room for only one. The sync has to recognise these lines as restating the
    // card.
    QVERIFY2(imported.endsWith("first note\r\nPhone (work): +44 2\r\nX-ABLabel: Work\r\n"
                               "Birthday: 1815-12-10\r\nOrganization: Analytical, Engines\r\n"
                               "Categories: math,history\r\nX-CUSTOM: hello\r\n"),
        imported);
    QCOMPARE(server.put("ada.vcf", serverCard).status, 201);

    const Run run = sync({ server.book().toString(), "--user", "alice" });
    QCOMPARE(run.lines(), lines);
    QCOMPARE(run.status, 0);
    // The entry file must stay byte for byte as imported in both rows, even where the card's note
    // gains a line. For the same card, noteThere equals the old note, so the replacement below
    // changes nothing.
    QCOMPARE(WorkingFolder::read("Data/Lovelace-Ada.dat"), imported);
    QCOMPARE(properties(server.cards().value("ada.vcf")),
        properties(replaced(serverCard, "NOTE:first note", noteThere)));

    // The note edited here reaches the server alone, the card's properties as they were.
    WorkingFolder::write(
        "Data/Lovelace-Ada.dat", QByteArray(imported).replace("first note", "second note"));
    // Now there is an agreed state, and only the first line of the notes differs from it. In the
    // row with the other birthday, the expected note is "second note" followed by the birthday
    // line that was pushed before.
    const Run edited = sync({});
    QCOMPARE(edited.lines(),
        QByteArrayList({ "pushed Lovelace-Ada",
            "0 pulled, 1 pushed, 0 merged, 0 deleted here, 0 deleted there, 0 left alone" }));
    QCOMPARE(properties(server.cards().value("ada.vcf")),
        properties(replaced(serverCard, "NOTE:first note",
            QByteArray(noteThere).replace("first note", "second note"))));
}

// Both sides are changed before the trial run, so it has something to report for each direction.
// Files, cards and the kept state must then be the same as before it.
void SyncCommandTest::dryRunChangesNothing()
{
    TestServer server(m_recording, serverMode());
    if (!server.skipReason().isEmpty())
        QSKIP(qPrintable(server.skipReason()));
    WorkingFolder folder;
    firstSync(server);
    WorkingFolder::write("Data/Smith-John.dat", entryBytes(with(SmithFields, 4, "Shelbyville")));
    QCOMPARE(server.put("ada.vcf", replaced(AdaCard, "first note", "second note")).status, 201);
    const Cards filesBefore = dataFiles(), cardsBefore = server.cards();
    // The state folder is compared too: had a dry run stored what it saw, the next real sync would
    // take the changes for settled and do nothing.
    const QDir state(m_home.path() + "/state/tovrin");
    QMap<QString, QByteArray> stateBefore;
    for (const QString &name : state.entryList(QDir::Files))
        stateBefore.insert(name, WorkingFolder::read(state.filePath(name).toUtf8()));

    const Run run = sync({ "--dry-run" });
    QCOMPARE(run.lines(),
        QByteArrayList({ "pulled Lovelace-Ada", "pushed Smith-John",
            "1 pulled, 1 pushed, 0 merged, 0 deleted here, 0 deleted there, 0 left alone (dry "
            "run: nothing was changed)" }));
    QCOMPARE(run.status, 0);
    QCOMPARE(dataFiles(), filesBefore);
    QCOMPARE(server.cards(), cardsBefore);
    QMap<QString, QByteArray> stateAfter;
    for (const QString &name : state.entryList(QDir::Files))
        stateAfter.insert(name, WorkingFolder::read(state.filePath(name).toUtf8()));
    // Leaves a lock file out of the comparison. The map is ordered by name and only its last key
    // is looked at, so this applies when the lock sorts behind the other files; otherwise an empty
    // name is passed and nothing is removed. The map must not be empty, which the first sync sees
    // to.
    stateAfter.remove(stateAfter.lastKey().endsWith(".lock") ? stateAfter.lastKey() : QString());
    stateBefore.remove(stateBefore.lastKey().endsWith(".lock") ? stateBefore.lastKey() : QString());
    QCOMPARE(stateAfter, stateBefore);
}

void SyncCommandTest::refusedWriteIsMergedNotOverwritten()
{
    TestServer server(m_recording, serverMode());
    if (!server.skipReason().isEmpty())
        QSKIP(qPrintable(server.skipReason()));
    WorkingFolder folder;
    // Between the listing and the write, the phone changes the note: the write must not win.
    QProcess proxy;
    const int port = startProxy(
        proxy, server, { "--edit-before-put", "NOTE:first note", "NOTE:from the phone" });
    QVERIFY(port > 0);
    firstSync(server, QStringLiteral("http://127.0.0.1:%1/alice/contacts/").arg(port));
    // Only the fax is changed here, while the proxy changes the note on the server as the write
    // arrives. The two touch different fields, so the second attempt can keep both.
    WorkingFolder::write("Data/Lovelace-Ada.dat", entryBytes(with(AdaFields, 8, "+44 3")));
    const Run run = sync({});
    proxy.kill();
    proxy.waitForFinished();
    // One merge and no push is reported: the refused attempt does not count, and the exit status
    // is still 0.
    QCOMPARE(run.lines(),
        QByteArrayList({ "merged Lovelace-Ada",
            "0 pulled, 0 pushed, 1 merged, 0 deleted here, 0 deleted there, 0 left alone" }));
    QCOMPARE(run.status, 0);
    const QStringList both = with(with(AdaFields, 8, "+44 3"), 10, "from the phone");
    QCOMPARE(WorkingFolder::read("Data/Lovelace-Ada.dat"), entryBytes(both));
    QCOMPARE(properties(server.cards().value("ada.vcf")),
        properties(replaced(replaced(AdaCard, "NOTE:first note", "NOTE:from the phone"), "BDAY",
            "TEL;TYPE=fax:+44 3\r\nBDAY")));
}

void SyncCommandTest::editBeatsADeletionMidSync()
{
    TestServer server(m_recording, serverMode());
    if (!server.skipReason().isEmpty())
        QSKIP(qPrintable(server.skipReason()));
    WorkingFolder folder;
    // The phone edits the card just before the deletion reaches it: the deletion is refused
    // (412), and the edit comes back here in the same sync.
    QProcess proxy;
    const int port = startProxy(
        proxy, server, { "--edit-before-delete", "NOTE:first note", "NOTE:still here" });
    QVERIFY(port > 0);
    firstSync(server, QStringLiteral("http://127.0.0.1:%1/alice/contacts/").arg(port));
    // Deleting an entry means both its file and its line in the master list, as a person's
    // deletion would leave them.
    QFile::remove("Data/Lovelace-Ada.dat");
    WorkingFolder::write("Data/masterlist.tvx", "Smith-John\r\n");
    const Run back = sync({});
    QCOMPARE(back.lines(),
        QByteArrayList({ "pulled Lovelace-Ada",
            "1 pulled, 0 pushed, 0 merged, 0 deleted here, 0 deleted there, 0 left alone" }));
    QCOMPARE(back.status, 0);
    QCOMPARE(WorkingFolder::read("Data/Lovelace-Ada.dat"),
        entryBytes(with(AdaFields, 10, "still here")));
    QCOMPARE(
        WorkingFolder::read("Data/masterlist.tvx"), QByteArray("Lovelace-Ada\r\nSmith-John\r\n"));
    // Shows that the deletion is forgotten once the edit has won: were it still pending, this sync
    // would try it again.
    const Run again = sync({});
    proxy.kill();
    proxy.waitForFinished();
    QCOMPARE(again.lines().back(),
        QByteArray("0 pulled, 0 pushed, 0 merged, 0 deleted here, 0 deleted there, 0 left alone"));
}

// Checks which entry files a sync opens, not just what it does. A file whose status, meaning size,
// times and inode, is as remembered must not be read; each change below leaves some of these alike
// on purpose and alters just one that tells.
void SyncCommandTest::entryFilesReadOnlyWhenChanged()
{
    TestServer server(m_recording, serverMode());
    if (!server.skipReason().isEmpty())
        QSKIP(qPrintable(server.skipReason()));
    WorkingFolder folder;
    firstSync(server);
    // A bare sync, with the lines it prints and the entry files it opens.
    const auto syncOpening = [this](const QByteArrayList &lines, const QStringList &opened) {
        // Set up before the sync and asked after it, so that it covers exactly this run. A new one
        // for each call keeps the openings of earlier steps out.
        const OpenedEntryFiles watch;
        const Run run = sync({});
        QCOMPARE(run.lines(), lines);
        QCOMPARE(watch.names(), opened);
    };
    const QByteArray inStep
        = "0 pulled, 0 pushed, 0 merged, 0 deleted here, 0 deleted there, 0 left alone";
    const QByteArray onePushed
        = "0 pulled, 1 pushed, 0 merged, 0 deleted here, 0 deleted there, 0 left alone";
    // The file the first sync wrote was changed in the second it looked at it: read again by the
    // next sync, which finds it settled. So is the test's own, unless the first sync looked at
    // it only in a later second, as on a loaded machine.
    waitForTheNextSecond();
    {
        const OpenedEntryFiles watch;
        QCOMPARE(sync({}).lines(), QByteArrayList { inStep });
        QStringList opened = watch.names();
        // Whether this file is read again depends on timing, so it is taken out before comparing.
        // Ada's must be there, and from the next sync on neither may be.
        opened.removeAll(QStringLiteral("Smith-John.dat"));
        QCOMPARE(opened, QStringList { "Lovelace-Ada.dat" });
    }
    syncOpening({ inStep }, {});

    // Edited in place, to the same size, its time of modification put back: the time of change
    // tells.
    const QByteArray smith = "Data/Smith-John.dat";
    // Taken before the write, which changes it. The new number has as many characters as the old,
    // so afterwards size, inode and time of modification are all as before.
    const timespec smithModified = modifiedOf(smith);
    writeInPlace(smith, entryBytes(with(SmithFields, 7, "555 0199")), &smithModified);
    waitForTheNextSecond();
    syncOpening({ "pushed Smith-John", onePushed }, { "Smith-John.dat" });

    // Replaced by rename with a file of the same size and time of modification: another inode.
    const QByteArray ada = "Data/Lovelace-Ada.dat";
    // The new file is written once to create it and a second time, with the same bytes, to give it
    // the old time of modification. "+44 9" is as long as "+44 1", so only inode and time of
    // change differ after the rename.
    const timespec adaModified = modifiedOf(ada);
    WorkingFolder::write("Data/ada.new", entryBytes(with(AdaFields, 7, "+44 9")));
    writeInPlace("Data/ada.new", entryBytes(with(AdaFields, 7, "+44 9")), &adaModified);
    QCOMPARE(rename("Data/ada.new", ada.constData()), 0);
    waitForTheNextSecond();
    syncOpening({ "pushed Lovelace-Ada", onePushed }, { "Lovelace-Ada.dat" });
    QCOMPARE(properties(server.cards().value("ada.vcf")),
        properties(replaced(AdaCard, "TEL;TYPE=cell:+44 1", "TEL;TYPE=cell:+44 9")));
}

// A first sync into an empty Data writes every entry in the seconds it looks at them: the next
// sync reads them back, finds each as agreed and keeps its status, and the one after reads none.
void SyncCommandTest::aFirstSyncsEntriesReadBackOnce()
{
    TestServer server(m_recording, serverMode());
    if (!server.skipReason().isEmpty())
        QSKIP(qPrintable(server.skipReason()));
    WorkingFolder folder;
    QCOMPARE(server.put("ada.vcf", AdaCard).status, 201);
    WorkingFolder::write("Data/masterlist.tvx", "");
    const Run first = sync({ server.book().toString(), "--user", "alice" });
    QCOMPARE(first.lines().back(),
        QByteArray("1 pulled, 0 pushed, 0 merged, 0 deleted here, 0 deleted there, 0 left alone"));
    const QByteArray inStep
        = "0 pulled, 0 pushed, 0 merged, 0 deleted here, 0 deleted there, 0 left alone";
    // Two rounds with the same output and different openings: the first reads the entry back, the
    // second opens nothing. The wait comes before each, so that the file was last changed in an
    // earlier second than the one it is looked at in.
    for (const QStringList &opened : { QStringList { "Lovelace-Ada.dat" }, QStringList() }) {
        waitForTheNextSecond();
        const OpenedEntryFiles watch;
        QCOMPARE(sync({}).lines(), QByteArrayList { inStep });
        QCOMPARE(watch.names(), opened);
    }
}

// The proxy takes the ETag out of answers, so the sync is not told which version its own write
// made. Without that knowledge, the next sync could take its own card for one changed elsewhere.
void SyncCommandTest::missingEtagIsFetchedAgain()
{
    TestServer server(m_recording, serverMode());
    if (!server.skipReason().isEmpty())
        QSKIP(qPrintable(server.skipReason()));
    WorkingFolder folder;
    QProcess proxy;
    const int port = startProxy(proxy, server, { "--strip-etag" });
    QVERIFY(port > 0);
    WorkingFolder::write("Data/Smith-John.dat", entryBytes(SmithFields));
    WorkingFolder::write("Data/masterlist.tvx", "Smith-John\r\n");
    const QString book = QStringLiteral("http://127.0.0.1:%1/alice/contacts/").arg(port);
    QCOMPARE(sync({ book, "--user", "alice" }).lines().front(), QByteArray("pushed Smith-John"));
    // The ETag came from fetching the card again, so nothing differs now, and nothing is pushed
    // twice.
    const Run again = sync({});
    proxy.kill();
    proxy.waitForFinished();
    QCOMPARE(again.lines(),
        QByteArrayList(
            { "0 pulled, 0 pushed, 0 merged, 0 deleted here, 0 deleted there, 0 left alone" }));
    QCOMPARE(byProperties(server.cards()), byProperties({ { SmithCardName, SmithCard } }));
}

// Both sides with many new contacts, a sync killed at random moments again and again, then one
// left to finish: every contact on both sides once, none lost, none doubled.
void SyncCommandTest::killedAtRandomPoints()
{
    if (InProcess)
        QSKIP("kills processes of the command");
    TestServer server(m_recording, serverMode());
    if (!server.skipReason().isEmpty())
        QSKIP(qPrintable(server.skipReason()));
    WorkingFolder folder;
    // Forty new entries here and forty new cards there, so eighty contacts are expected on each
    // side in the end.
    constexpr int Each = 40;
    QByteArray list;
    Entries expected;
    for (int i = 0; i < Each; ++i) {
        // Two digits with a leading zero make the order by name the order by number, "Here07"
        // before "Here10". Phone numbers run from 1000 here and from 2000 there, so no two
        // contacts share one, and the count at the end can rely on it.
        const QString last = QStringLiteral("Here%1").arg(i, 2, 10, QChar(u'0'));
        const QStringList fields
            = { "Ann", last, "", "", "", "", "", QString::number(1000 + i), "", "", "" };
        WorkingFolder::write(("Data/" + last + "-Ann.dat").toUtf8(), entryBytes(fields));
        list += (last + "-Ann\r\n").toUtf8();
        expected.insert(last + "-Ann", fields);
        const QString there = QStringLiteral("There%1").arg(i, 2, 10, QChar(u'0'));
        QCOMPARE(server
                     .put(there + ".vcf",
                         ("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + there + "\r\nN:" + there
                             + ";Bo;;;\r\nFN:Bo " + there + "\r\nTEL:" + QString::number(2000 + i)
                             + "\r\nEND:VCARD\r\n")
                             .toUtf8())
                     .status,
            201);
        expected.insert(there + "-Bo",
            { "Bo", there, "", "", "", "", "", QString::number(2000 + i), "", "", "" });
    }
    WorkingFolder::write("Data/masterlist.tvx", list);

    QProcessEnvironment env = environment();
    // A fixed seed gives the same six delays in each run. Where in the sync a kill falls still
    // depends on the speed of the machine.
    QRandomGenerator random(21);
    for (int round = 0; round < 6; ++round) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(TOVRIN_CARDS, { "sync", server.book().toString(), "--user", "alice" });
        QVERIFY(process.waitForStarted());
        // Between 50 and 899 ms, as the upper bound is not included. The kill that follows gives
        // the command no chance to tidy up, so the next round meets whatever was left half done.
        QTest::qWait(int(random.bounded(50, 900)));
        process.kill();
        process.waitForFinished();
    }
    const Run run = sync({ server.book().toString(), "--user", "alice" });
    QCOMPARE(run.status, 0);
    // A bare sync right after finds nothing to do, which shows that the finishing sync also stored
    // a complete state.
    QCOMPARE(sync({}).lines().back(),
        QByteArray("0 pulled, 0 pushed, 0 merged, 0 deleted here, 0 deleted there, 0 left alone"));

    Cards files;
    QByteArray names;
    // The map runs by name, so the expected master list is sorted, all "Here" before all "There",
    // although the entries from here were listed first and the others came in over several runs.
    for (auto at = expected.cbegin(); at != expected.cend(); ++at) {
        files.insert(at.key() + ".dat", entryBytes(at.value()));
        names += at.key().toUtf8() + "\r\n";
    }
    files.insert("masterlist.tvx", names);
    QCOMPARE(dataFiles(), files);
    const Cards cards = server.cards();
    QCOMPARE(cards.size(), 2 * Each);
    // The number of cards alone would hide one contact lost and another doubled. Eighty different
    // telephone numbers on eighty cards rule that out.
    QSet<QByteArray> telephones;
    for (const QByteArray &card : cards) {
        for (const QString &line : properties(card)) {
            if (line.startsWith("TEL"))
                telephones.insert(line.section(':', -1).toUtf8());
        }
    }
    QCOMPARE(telephones.size(), 2 * Each);
}

void SyncCommandTest::serverGoesAwayMidSync()
{
    TestServer server(m_recording, serverMode());
    if (!server.skipReason().isEmpty())
        QSKIP(qPrintable(server.skipReason()));
    WorkingFolder folder;
    firstSync(server);
    QByteArray list = WorkingFolder::read("Data/masterlist.tvx");
    // These four go only into Data, so that the sync has four cards to push and is cut off among
    // them.
    for (const char *name : { "A", "B", "C", "D" }) {
        WorkingFolder::write(QByteArray("Data/New-") + name + ".dat",
            entryBytes({ name, "New", "", "", "", "", "", "", "", "", "" }));
        list += QByteArray("New-") + name + "\r\n";
    }
    WorkingFolder::write("Data/masterlist.tvx", list);
    QProcess proxy;
    // The listing and two cards, then nothing answers.
    const int port = startProxy(proxy, server, { "--stop-after", "3" });
    QVERIFY(port > 0);
    const Run broken = sync(
        { QStringLiteral("http://127.0.0.1:%1/alice/contacts/").arg(port), "--user", "alice" });
    // The proxy ends by itself after its last request, so it is waited for and not killed.
    proxy.waitForFinished(10000);
    // A sync that breaks off must exit with 1 and name the entry and request that failed.
    QCOMPARE(broken.status, 1);
    QVERIFY2(broken.out.contains("failed New-"), broken.out);
    QVERIFY2(broken.out.contains("PUT http://127.0.0.1:"), broken.out);
    const Cards filesAfterBreak = dataFiles();
    // Two entries from the first sync, four new ones and the master list. The same set is compared
    // again after the sync that finishes the work.
    QCOMPARE(filesAfterBreak.size(), 7); // nothing lost here

    const Run run = sync({ server.book().toString(), "--user", "alice" });
    QCOMPARE(run.status, 0);
    // Two cards from before and four new ones: those that arrived before the break are recognised
    // and not made a second time.
    QCOMPARE(server.cards().size(), 6);
    QCOMPARE(dataFiles(), filesAfterBreak);
}

void SyncCommandTest::lostAnswerToACreate()
{
    TestServer server(m_recording, serverMode());
    if (!server.skipReason().isEmpty())
        QSKIP(qPrintable(server.skipReason()));
    WorkingFolder folder;
    WorkingFolder::write("Data/Smith-John.dat", entryBytes(SmithFields));
    WorkingFolder::write("Data/masterlist.tvx", "Smith-John\r\n");
    QProcess proxy;
    // Inside the test's own folder but outside Data, where it would turn up in dataFiles().
    const QString log = folder.path() + "/requests";
    const int port = startProxy(proxy, server, { "--drop-put-answer", "--log", log });
    QVERIFY(port > 0);
    // The card is made, its answer lost and the request sent again: If-None-Match makes that
    // one fail, and the card found there is taken as this entry's.
    const Run run = sync(
        { QStringLiteral("http://127.0.0.1:%1/alice/contacts/").arg(port), "--user", "alice" });
    proxy.kill();
    proxy.waitForFinished();
    QCOMPARE(run.lines(),
        QByteArrayList({ "pushed Smith-John",
            "0 pulled, 1 pushed, 0 merged, 0 deleted here, 0 deleted there, 0 left alone" }));
    QCOMPARE(run.status, 0);
    const QByteArray requests = WorkingFolder::read(log.toUtf8());
    // Qt Network itself sends the request again whose answer was lost: a replay, which stands
    // below it, is sent the request once and answers as the server answered the second.
    QCOMPARE(requests.count("PUT /alice/contacts/" + SmithCardName.toUtf8()), replaying() ? 1 : 2);
    QCOMPARE(byProperties(server.cards()), byProperties({ { SmithCardName, SmithCard } }));
    QCOMPARE(dataFiles(),
        Cards({ { "Smith-John.dat", entryBytes(SmithFields) },
            { "masterlist.tvx", "Smith-John\r\n" } }));
}

void SyncCommandTest::discoveryFromTheServersAddress()
{
    TestServer server(m_recording, serverMode());
    if (!server.skipReason().isEmpty())
        QSKIP(qPrintable(server.skipReason()));
    WorkingFolder folder;
    QCOMPARE(server.put("ada.vcf", AdaCard).status, 201);
    const Run found = sync({ server.root().toString(), "--user", "alice" });
    QCOMPARE(found.status, 0);
    QCOMPARE(found.lines().front(), QByteArray("pulled Lovelace-Ada"));
    // A bare sync goes to the book that was found.
    QCOMPARE(sync({}).status, 0);

    // With a second book the root address no longer tells which one is meant. The sync then lists
    // both, asks for a choice and ends with 2, a status of its own beside the 1 of a failed sync.
    QVERIFY(server.makeBook("work", "Work people"));
    const Run several = sync({ server.root().toString(), "--user", "alice" });
    QCOMPARE(several.status, 2);
    QCOMPARE(several.lines(),
        QByteArrayList({ "Address books at " + server.root().toString().toUtf8() + ":",
            "  " + server.book().toString().toUtf8() + "  Contacts",
            "  " + server.root().resolved(QUrl("/alice/work/")).toString().toUtf8()
                + "  Work people" }));
    QVERIFY2(several.err.contains("say which one"), several.err);
}

void SyncCommandTest::wrongPassword()
{
    TestServer server(m_recording, serverMode());
    if (!server.skipReason().isEmpty())
        QSKIP(qPrintable(server.skipReason()));
    WorkingFolder folder;
    // Only the password is replaced; the other variables still come from environment().
    QProcessEnvironment wrong;
    wrong.insert("TOVRIN_DAV_PASSWORD", "not-the-password");
    const Run run = sync({ server.book().toString(), "--user", "alice" }, wrong);
    QCOMPARE(run.status, 1);
    QVERIFY2(run.err.contains("the server refused the login"), run.err);
    QVERIFY2(run.err.contains("401"), run.err);
    // The message has to explain the refusal without showing the password on either output.
    QVERIFY(!run.out.contains("not-the-password") && !run.err.contains("not-the-password"));
    QCOMPARE(dataFiles(), Cards());
}

// Goes through the places a password may come from, one at a time, with the others empty or
// absent. The order matters: the bare sync relies on the command remembered from the one before
// it.
void SyncCommandTest::passwordSources()
{
    if (InProcess)
        QSKIP("runs the command in processes of its own");
    TestServer server(m_recording, serverMode());
    if (!server.skipReason().isEmpty())
        QSKIP(qPrintable(server.skipReason()));
    WorkingFolder folder;
    // Set but empty: the variable must then count as giving no password, or the command on the
    // command line would not be asked.
    QProcessEnvironment none;
    none.insert("TOVRIN_DAV_PASSWORD", "");
    // The command's first line, the command split into words and run without a shell: the
    // "; echo" is an argument of printf, not a second command.
    const Run command = sync({ server.book().toString(), "--user", "alice", "--password-command",
                                 "printf 'secret\\nsecond line; echo'" },
        none);
    QCOMPARE(command.status, 0);
    // A bare sync, as the timer runs it, asks the same command again.
    QProcessEnvironment unset = environment();
    // Here the variable is gone entirely, as in the timer's environment. These runs start the
    // process directly because sync() would put the password back.
    unset.remove("TOVRIN_DAV_PASSWORD");
    {
        QProcess bare;
        bare.setProcessEnvironment(unset);
        bare.start(TOVRIN_CARDS, { "sync" });
        QVERIFY(bare.waitForFinished(60000));
        QCOMPARE(bare.exitCode(), 0);
    }
    // ~/.netrc, user and password both.
    WorkingFolder::write((m_home.path() + "/.netrc").toUtf8(),
        "machine example.org login bob password wrong\nmachine 127.0.0.1 login alice password "
        "secret\n");
    QProcess process;
    process.setProcessEnvironment(unset);
    process.start(TOVRIN_CARDS, { "sync", server.root().toString() });
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    // Nothing of it is stored.
    const QDir state(m_home.path() + "/state/tovrin");
    for (const QString &name : state.entryList(QDir::Files))
        QVERIFY(!WorkingFolder::read(state.filePath(name).toUtf8()).contains("secret\n"));
    // No password over plain http but to this machine.
    const Run plain = sync({ "http://contacts.example.org/dav/", "--user", "alice" });
    QCOMPARE(plain.status, 1);
    QVERIFY2(plain.err.contains("will not send a password over plain http to contacts.example.org"),
        plain.err);
}

// A side that is suddenly empty looks the same as everything deleted on purpose. The sync refuses
// to carry that over until told to, and the refusal must leave the other side whole.
void SyncCommandTest::emptiedSideIsRefused()
{
    TestServer server(m_recording, serverMode());
    if (!server.skipReason().isEmpty())
        QSKIP(qPrintable(server.skipReason()));
    WorkingFolder folder;
    firstSync(server);
    // A lost folder: Data is back, empty.
    QFile::remove("Data/Smith-John.dat");
    QFile::remove("Data/Lovelace-Ada.dat");
    WorkingFolder::write("Data/masterlist.tvx", "");
    const Run refused = sync({});
    QCOMPARE(refused.status, 1);
    QVERIFY2(refused.err.contains("would delete 2 cards on the server; refused"), refused.err);
    QCOMPARE(server.cards().size(), 2);

    const Run allowed = sync({ "--allow-emptied" });
    QCOMPARE(allowed.status, 0);
    QCOMPARE(allowed.lines().back(),
        QByteArray("0 pulled, 0 pushed, 0 merged, 0 deleted here, 2 deleted there, 0 left alone"));
    QCOMPARE(server.cards().size(), 0);

    // And a wiped book, the other way round.
    firstSync(server);
    QCOMPARE(server.remove("ada.vcf").status / 100, 2);
    QCOMPARE(server.remove(SmithCardName).status / 100, 2);
    const Run wiped = sync({});
    QCOMPARE(wiped.status, 1);
    QVERIFY2(wiped.err.contains("would delete 2 entries here; refused"), wiped.err);
    // Both entries and the master list, all still there after the refusal.
    QCOMPARE(dataFiles().size(), 3);
}

void SyncCommandTest::tlsWithATestAuthority()
{
    if (InProcess)
        QSKIP("needs a TLS handshake with a real server");
    TestServer server(m_recording, serverMode(), PrivateRadicale::Transport::Https);
    if (!server.skipReason().isEmpty())
        QSKIP(qPrintable(server.skipReason()));
    WorkingFolder folder;
    QCOMPARE(server.put("ada.vcf", AdaCard).status, 201);
    // The server's certificate comes from an authority the system does not know. Without the
    // authority's file the sync must stop at the handshake, before it writes anything into Data.
    const Run refused = sync({ server.book().toString(), "--user", "alice" });
    QCOMPARE(refused.status, 1);
    QVERIFY2(refused.err.contains("TLS failure"), refused.err);
    QCOMPARE(dataFiles(), Cards());
    const Run trusted
        = sync({ server.book().toString(), "--user", "alice", "--ca-file", server.caFile() });
    QCOMPARE(trusted.status, 0);
    QCOMPARE(trusted.lines().front(), QByteArray("pulled Lovelace-Ada"));
    // The authority is remembered with the book, for the timer's bare sync.
    const Run bare = sync({});
    QVERIFY2(bare.status == 0, bare.err.constData());
}

void SyncCommandTest::secondSyncWaitsForTheFirst()
{
    if (InProcess)
        QSKIP("runs two processes of the command");
    TestServer server(m_recording, serverMode());
    if (!server.skipReason().isEmpty())
        QSKIP(qPrintable(server.skipReason()));
    WorkingFolder folder;
    WorkingFolder::write("Data/Smith-John.dat", entryBytes(SmithFields));
    WorkingFolder::write("Data/masterlist.tvx", "Smith-John\r\n");
    // The first holds the folder while its password command takes its time.
    QProcess first;
    first.setProcessEnvironment(environment());
    first.start(TOVRIN_CARDS,
        { "sync", server.book().toString(), "--user", "alice", "--password-command",
            "sh -c 'sleep 2; echo secret'" });
    QVERIFY(first.waitForStarted());
    // Gives the first process time to take hold of the folder. Its password command sleeps for two
    // seconds, so the second sync starts while the first still has about a second and a half to
    // go.
    QTest::qWait(500);
    const Run second = sync({ server.book().toString(), "--user", "alice" });
    QVERIFY(first.waitForFinished(60000));
    QCOMPARE(first.exitCode(), 0);
    QCOMPARE(first.readAllStandardOutput().split('\n').front(), QByteArray("pushed Smith-John"));
    QVERIFY2(
        second.err.contains("waiting for the sync of this folder that is running"), second.err);
    // The second one runs after the first has finished and finds the card already pushed. Without
    // the wait, both would have seen Smith-John as new.
    QCOMPARE(second.lines(),
        QByteArrayList(
            { "0 pulled, 0 pushed, 0 merged, 0 deleted here, 0 deleted there, 0 left alone" }));
    QCOMPARE(server.cards().size(), 1);
}

// A pull's batch ends by removing its lock file. When the disk will not, the sync has still done
// its work (exit 0, the entry in place) and says which file stays; the next writer removes it.
void SyncCommandTest::aLockFileLeftIsReported()
{
    // Calls can be made to fail only in this process: sync_replay_test runs this, and its
    // recording is made against Radicale. A skip here would mark the whole run skipped.
    if (!InProcess)
        return;
    TestServer server(m_recording, serverMode());
    if (!server.skipReason().isEmpty())
        QSKIP(qPrintable(server.skipReason()));
    WorkingFolder folder;
    WorkingFolder::write("Data/masterlist.tvx", "");
    QCOMPARE(server.put("ada.vcf", AdaCard).status, 201);
    SystemCalls calls;
    FileSystem files(calls);
    // Makes a removal of a file fail with EIO, the error whose text the message is compared with
    // below.
    calls.failCall(SystemCalls::Unlink, 1, EIO);
    m_files = &files;
    const Run run = sync({ server.book().toString(), "--user", "alice" });
    // Set back right after the run and before the checks, because a failing check returns at once
    // and would leave the member pointing at an object that is gone.
    m_files = nullptr;
    QCOMPARE(run.lines(),
        QByteArrayList({ "pulled Lovelace-Ada",
            "1 pulled, 0 pushed, 0 merged, 0 deleted here, 0 deleted there, 0 left alone" }));
    QCOMPARE(run.status, 0);
    // Hidden files have to be asked for, as the lock's name starts with a dot. Its exact name is
    // not known beforehand, so it is taken from here and put into the expected message.
    const QStringList left = QDir("Data").entryList({ ".tovrin-*" }, QDir::Files | QDir::Hidden);
    QCOMPARE(left.size(), 1);
    QVERIFY(left[0].startsWith(".tovrin-batch-"));
    QCOMPARE(QString::fromLocal8Bit(run.err),
        QStringLiteral("tovrin-cards: cannot remove Data/%1: %2; the next writer in Data removes "
                       "it\n")
            .arg(left[0], QString::fromLocal8Bit(std::strerror(EIO))));
    QCOMPARE(WorkingFolder::read("Data/Lovelace-Ada.dat"), entryBytes(AdaFields));
    QCOMPARE(WorkingFolder::read("Data/masterlist.tvx"), QByteArray("Lovelace-Ada\r\n"));
}

// An empty stateHome stands for a variable that is set but empty, in which case the state belongs
// below the home folder.
void SyncCommandTest::stateFolderIsTheOwnersAlone_data()
{
    QTest::addColumn<QString>("stateHome");
    QTest::addColumn<QString>("folder");
    QTest::newRow("below XDG_STATE_HOME") << "/state"
                                          << "/state/tovrin";
    QTest::newRow("below ~/.local/state") << ""
                                          << "/.local/state/tovrin";
}

void SyncCommandTest::stateFolderIsTheOwnersAlone()
{
    QFETCH(QString, stateHome);
    QFETCH(QString, folder);
    TestServer server(m_recording, serverMode());
    if (!server.skipReason().isEmpty())
        QSKIP(qPrintable(server.skipReason()));
    WorkingFolder here;
    WorkingFolder::write("Data/masterlist.tvx", "");
    QProcessEnvironment where;
    where.insert("XDG_STATE_HOME", stateHome.isEmpty() ? QString() : m_home.path() + stateHome);
    const Run run = sync({ server.book().toString(), "--user", "alice" }, where);
    QCOMPARE(run.status, 0);
    // Every folder the sync made on the way is its owner's alone.
    for (QString made = folder; !made.isEmpty(); made = made.section(u'/', 0, -2)) {
        struct stat status;
        QVERIFY2(::stat(QFile::encodeName(m_home.path() + made).constData(), &status) == 0,
            qPrintable(made));
        QVERIFY2(S_ISDIR(status.st_mode), qPrintable(made));
        // Only the nine permission bits are compared; the type of the file, in the same field, was
        // checked above.
        QCOMPARE(status.st_mode & 0777, mode_t(0700));
    }
    // A state file in this folder shows that the sync really kept its state here and not in the
    // other of the two places.
    QVERIFY(!QDir(m_home.path() + folder).entryList({ "*.state" }, QDir::Files).isEmpty());
}

// Supplies a main() with a QCoreApplication, which gives processes and network their event loop
// without needing a display. The generated moc file follows because a class with Q_OBJECT is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(SyncCommandTest)
#include "sync_command_test.moc"
