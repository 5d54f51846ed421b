// The quick start's question to a running look-up service, against a server of the test's own
// on a socket in a runtime folder of its own: the request's bytes, the answers it takes and those
// it does not, and each call it makes failing in turn. Whatever goes wrong, it gives no answer, so
// that the full command answers instead.
#include "running_lookup.h"
#include "system_calls.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// Takes one connection at `path`, reads a whole request and sends `reply` (none when `reply` is
// null: it holds the connection open and says nothing until it ends).
class CannedServer
{
public:
    // The socket is bound and listening before the constructor returns, so a test may ask at once:
    // a connection made before the thread reaches accept() waits in the backlog.
    CannedServer(const QByteArray &path, const QByteArray &reply)
        : m_reply(reply)
    {
        m_listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()) + 1);
        if (::bind(m_listening, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::listen(m_listening, 4) != 0)
            qFatal("cannot listen at %s", path.constData());
        // Started last, since serve() uses the listening socket straight away.
        m_thread = std::thread([this] { serve(); });
    }
    ~CannedServer()
    {
        // Set before the join: with a null reply serve() loops until it sees this, and the join
        // would never return.
        m_stop = true;
        // The thread must have ended before the listening socket is closed, because it may still
        // be polling it.
        m_thread.join();
        ::close(m_listening);
    }
    // There is no lock around the request. Reading it is sound once a whole answer has come back,
    // as the thread sends the reply only after its last append.
    QByteArray request() const { return m_request; }

private:
    void serve()
    {
        // Only one connection is accepted in the server's life, so a second question to the same
        // server gets no reply.
        const int connection = waitFor(m_listening) ? ::accept(m_listening, nullptr, nullptr) : -1;
        if (connection < 0)
            return;
        char buffer[4096];
        // Ends when the request is complete, when the asker closes or a read fails, or when
        // nothing arrives in time. The reply is sent in each of these cases, even after a partial
        // request.
        while (!whole() && waitFor(connection)) {
            const ssize_t got = ::read(connection, buffer, sizeof buffer);
            if (got <= 0)
                break;
            m_request.append(buffer, got);
        }
        // Null and empty differ here: QByteArray() keeps the connection open in silence, while
        // QByteArray("") sends nothing and closes at once.
        if (m_reply.isNull()) {
            while (!m_stop)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } else {
            // The asker may have gone already (its calls failed on purpose): no SIGPIPE here.
            (void)!::send(
                connection, m_reply.constData(), std::size_t(m_reply.size()), MSG_NOSIGNAL);
        }
        ::close(connection);
    }
    bool waitFor(int fd)
    {
        // Up to 250 polls of 20 ms, about 5 seconds in all. The short steps let the destructor's
        // stop flag be noticed quickly.
        for (int k = 0; k < 250 && !m_stop; ++k) {
            pollfd wanted { fd, POLLIN, 0 };
            if (::poll(&wanted, 1, 20) > 0)
                return true;
        }
        return false;
    }
    bool whole() const
    {
        // The request's first line is "tovrin-query 1 " (15 characters) followed by the body's
        // length. In the folder /tmp the body is 4 + 15 = 19 bytes, so the line is "tovrin-query 1
        // 19", its newline is at index 17, and the request is whole at 18 + 19 = 37 bytes.
        const qsizetype lineEnd = m_request.indexOf('\n');
        return lineEnd >= 0
            && m_request.size() - lineEnd - 1 >= m_request.sliced(15, lineEnd - 15).toLongLong();
    }

    QByteArray m_reply;
    QByteArray m_request;
    int m_listening = -1;
    // Atomic because the test's thread sets it while the server's thread reads it.
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

const std::vector<std::string> Query = { "query", "ann lee" };
// Exit status 0, then the output's length: the 6 bytes of "hello" and its newline.
const QByteArray Reply = "answered 0 6\nhello\n";

} // namespace

class RunningLookupTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_runtime;
    QByteArray socketPath() const
    {
        return QFile::encodeName(m_runtime.path()) + "/tovrin/query.socket";
    }

private slots:
    // Qt Test runs this before every test function and every data row, so each starts from the
    // same environment and folder whatever the one before changed.
    void init()
    {
        QVERIFY(m_runtime.isValid());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
        QDir(m_runtime.path()).mkpath(QStringLiteral("tovrin"));
        QVERIFY(QFile::setPermissions(m_runtime.path() + QStringLiteral("/tovrin"),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // A closed server leaves its socket file behind, and bind() fails on a path that exists.
        QFile::remove(QFile::decodeName(socketPath()));
    }

    void sendsTheFolderAndArgumentsAndTakesAWholeAnswer()
    {
        const CannedServer server(socketPath(), Reply);
        const std::optional<RunningLookup::Answer> answer = RunningLookup().ask(Query);
        QVERIFY(answer);
        QCOMPARE(answer->exitStatus, 0);
        QCOMPARE(answer->output, std::string("hello\n"));
        // The length is given because the text holds zero bytes: one ends the folder, and one ends
        // each argument.
        const QByteArray body = QDir::currentPath().toUtf8() + QByteArray("\0query\0ann lee\0", 15);
        QCOMPARE(
            server.request(), "tovrin-query 1 " + QByteArray::number(body.size()) + '\n' + body);
    }

    void takesOnlyAWholeAnswer_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("exitStatus"); // -1: no answer
        QTest::addColumn<QByteArray>("output");
        // Status 1 with no output is still an answer, unlike the rows marked -1.
        QTest::newRow("nothing found") << QByteArray("answered 1 0\n") << 1 << QByteArray();
        // 13 bytes of first line and 3 of output make the 16; without the explicit length the
        // literal would stop at its zero byte.
        QTest::newRow("zero bytes kept")
            << QByteArray("answered 0 3\na\0b", 16) << 0 << QByteArray("a\0b", 3);
        QTest::newRow("declined") << QByteArray("declined\n") << -1 << QByteArray();
        QTest::newRow("cut short") << QByteArray("answered 0 10\nhello") << -1 << QByteArray();
        QTest::newRow("too long") << QByteArray("answered 0 2\nhello") << -1 << QByteArray();
        // An exit status fits in one byte, so 255 is the largest there can be.
        QTest::newRow("no such exit") << QByteArray("answered 256 0\n") << -1 << QByteArray();
        QTest::newRow("more on the line") << QByteArray("answered 0 0 x\n") << -1 << QByteArray();
        QTest::newRow("no line") << QByteArray("answered 0 0") << -1 << QByteArray();
        QTest::newRow("closed at once") << QByteArray("") << -1 << QByteArray();
        // The server outlives the call to ask() and stays silent throughout, so this row ends only
        // if ask() gives up waiting by itself.
        QTest::newRow("says nothing") << QByteArray() << -1 << QByteArray();
    }
    void takesOnlyAWholeAnswer()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, exitStatus);
        QFETCH(QByteArray, output);
        const CannedServer server(socketPath(), reply);
        const std::optional<RunningLookup::Answer> answer = RunningLookup().ask(Query);
        QCOMPARE(answer.has_value(), exitStatus >= 0);
        if (answer) {
            QCOMPARE(answer->exitStatus, exitStatus);
            QCOMPARE(QByteArray::fromStdString(answer->output), output);
        }
    }

    void onlyTheUsersOwnSocketIsAsked()
    {
        // A socket folder others may write to could hold anyone's socket: it is not asked.
        const QString folder = m_runtime.path() + QStringLiteral("/tovrin");
        {
            // One server does for both questions: the refused one must not connect, or it would
            // use up the single connection that the second needs.
            const CannedServer server(socketPath(), Reply);
            QVERIFY(QFile::setPermissions(folder,
                QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::WriteOther
                    | QFile::ExeOther));
            QVERIFY(!RunningLookup().ask(Query));
            QVERIFY(QFile::setPermissions(
                folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            QVERIFY(RunningLookup().ask(Query));
        }
        // Nor anything at its place that is no socket.
        QFile::remove(QFile::decodeName(socketPath()));
        QVERIFY(QDir().mkpath(QFile::decodeName(socketPath())));
        QVERIFY(!RunningLookup().ask(Query));
        // The folder has to go here, as init() removes only a file and the next server could not
        // bind over it.
        QVERIFY(QDir().rmdir(QFile::decodeName(socketPath())));
    }

    void noServerNoRuntimeFolderNoAnswer()
    {
        QVERIFY(!RunningLookup().ask(Query));
        // A relative runtime folder counts as none at all, just like an unset variable.
        qputenv("XDG_RUNTIME_DIR", "relative/run");
        QVERIFY(RunningLookup::socketPath().empty());
        qunsetenv("XDG_RUNTIME_DIR");
        QVERIFY(RunningLookup::socketPath().empty());
        QVERIFY(!RunningLookup().ask(Query));
    }

    void eachCallFailing_data()
    {
        QTest::addColumn<int>("call");
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("answered");
        // Each of these calls fails once with EIO, and one such failure is enough for no answer.
        for (const SystemCalls::Call call :
            { SystemCalls::Getcwd, SystemCalls::Socket, SystemCalls::Connect, SystemCalls::Send,
                SystemCalls::Poll, SystemCalls::Read, SystemCalls::ClockGettime }) {
            QTest::addRow("%s", SystemCalls::nameOf(call)) << int(call) << EIO << false;
        }
        // A signal on the way is no failure: the call is made again.
        for (const SystemCalls::Call call :
            { SystemCalls::Send, SystemCalls::Poll, SystemCalls::Read })
            QTest::addRow("%s interrupted", SystemCalls::nameOf(call))
                << int(call) << EINTR << true;
    }
    void eachCallFailing()
    {
        QFETCH(int, call);
        QFETCH(int, error);
        QFETCH(bool, answered);
        const CannedServer server(socketPath(), Reply);
        SystemCalls calls;
        // Makes the first such call fail. The server calls the system directly, so its own calls
        // are neither failed nor counted.
        calls.failCall(SystemCalls::Call(call), 1, error);
        const std::optional<RunningLookup::Answer> answer = RunningLookup(calls).ask(Query);
        QCOMPARE(answer.has_value(), answered);
        // Proves that the call was really reached; otherwise an "interrupted" row could pass
        // without any interruption.
        QVERIFY(calls.count(SystemCalls::Call(call)) >= 1);
    }

    void runInsteadSaysWhyItCannot()
    {
        SystemCalls calls;
        // A writable array, since argv's elements point to non-const characters.
        char name[] = "tovrin-cards";
        char *const argv[] = { name, nullptr };
        // With readlink failing, the program's own folder stays unknown and no path can be built
        // from it.
        calls.failCall(SystemCalls::Readlink, 1, EACCES);
        QCOMPARE(RunningLookup(calls).runInstead("x/tovrin-cards", argv),
            std::string("cannot find this program's own folder"));
        calls.reset();
        const std::string failure = RunningLookup(calls).runInstead("no-such/tovrin-cards", argv);
        const std::string folder = QCoreApplication::applicationDirPath().toStdString();
        // The relative path is resolved against the program's own folder, not the current one, and
        // the message ends with the system's text for the failed execv.
        QCOMPARE(failure, folder + "/no-such/tovrin-cards: No such file or directory");
        // Exactly one attempt: no other place is tried after the failure.
        QCOMPARE(calls.count(SystemCalls::Execv), 1);
    }
};

// Creates a QCoreApplication, which applicationDirPath() needs, without requiring a display.
QTEST_GUILESS_MAIN(RunningLookupTest)
#include "running_lookup_test.moc"
