// A contact chosen in the desktop's search: the service, started by D-Bus on a private bus,
// starts the real Tovrin of the same build through its launcher, in ~/Tovrin, on an X11 desktop,
// with that contact shown. Its fields are read back by copying them (Edit opens them).

#include "desktop.h"
#include "private_session_bus.h"
#include "sanitizer_settings.h"

#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <csignal>

namespace {

const QString BusName = QStringLiteral("org.example.tovrin.SearchProvider");
const QString ObjectPath = QStringLiteral("/org/example/tovrin/SearchProvider");
// The title alone could match more than one window, so tovrinWindow() also compares the client
// size with this one.
const QSize MainClientSize(569, 400);
// The Edit button's centre in the main window's client area, from its layout.
constexpr QPoint EditButton { 201, 215 };

// A failed check returns from this helper only: the failure is recorded, but the calling test
// function carries on with its next line.
void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The condition is tested before the deadline, so it runs at least once and a slow one can overrun
// the timeout. The thread sleeps between tries and no Qt events are processed meanwhile.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 20000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

} // namespace

// Each data row builds its own home folder, desktop and bus, so the two shells' calls share no
// state.
class SearchActivationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void activatingAResultShowsItsEntry_data();
    void activatingAResultShowsItsEntry();

private:
    // The main window of the Tovrin the service started, once shown; 0 if none came.
    qulonglong tovrinWindow(const Desktop &desktop) const;
    // The focused edit's text, copied.
    QString copied(Desktop &desktop, const QStringList &keys) const;
};

void SearchActivationTest::initTestCase()
{
    // A skip here, in initTestCase, skips the whole test class, not just one row.
    if (const QString why = Desktop::skipReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        QSKIP("dbus-daemon is not installed");
}

qulonglong SearchActivationTest::tovrinWindow(const Desktop &desktop) const
{
    qulonglong found = 0;
    // The result of the wait is not needed: on a timeout found is still 0, which the caller
    // checks.
    waitUntil([&] {
        bool ok = false;
        const QString ids
            = desktop.xdotool({ QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                  QStringLiteral("--name"), QStringLiteral("^Tovrin$") },
                &ok);
        for (const QString &id : ids.split(u'\n', Qt::SkipEmptyParts)) {
            // An id that does not parse becomes 0. If several windows had this size, the last one
            // listed would be taken.
            if (desktop.clientGeometry(id.toULongLong()).size() == MainClientSize)
                found = id.toULongLong();
        }
        return found != 0;
    });
    return found;
}

QString SearchActivationTest::copied(Desktop &desktop, const QStringList &keys) const
{
    // The marker tells a new copy from an old one. Without it, the second call could read the
    // first name left in the clipboard by the first call and return at once.
    desktop.setSelection(QStringLiteral("clipboard"), "-");
    desktop.keys(keys);
    QString text;
    waitUntil(
        [&] {
            bool ok = false;
            text = desktop.run(QStringLiteral("xclip"), { "-selection", "clipboard", "-o" }, &ok);
            return ok && text != QStringLiteral("-");
        },
        3000);
    // When nothing was copied within the three seconds the marker is still there, and the empty
    // text returned makes the caller's comparison fail.
    return text == QStringLiteral("-") ? QString() : text;
}

void SearchActivationTest::activatingAResultShowsItsEntry_data()
{
    QTest::addColumn<QString>("interface");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("phone");
    QTest::newRow("GNOME Shell") << "org.gnome.Shell.SearchProvider2"
                                 << "ActivateResult"
                                 << "Smith-John"
                                 << "555 1234";
    // A name that starts with a hyphen (no last name) is no option of Qt's.
    QTest::newRow("KRunner") << "org.kde.krunner1"
                             << "Run"
                             << "-reverse"
                             << "555 9876";
}

void SearchActivationTest::activatingAResultShowsItsEntry()
{
    QFETCH(QString, interface);
    QFETCH(QString, method);
    QFETCH(QString, id);
    QFETCH(QString, phone);
    QTemporaryDir home;
    const QString data = home.path() + QStringLiteral("/Tovrin/Data/");
    QVERIFY(QDir().mkpath(data));
    // One field per line: seven line ends come before the phone, which makes it the eighth field,
    // here and in the two files below.
    write(data + "Smith-John.dat", "John\r\nSmith\r\n\r\n\r\n\r\n\r\n\r\n555 1234\r\n\r\n\r\n\r\n");
    // This contact is chosen by neither row. Its different name and phone make the checks fail if
    // the wrong entry is shown.
    write(data + "Adams-Mary.dat", "Mary\r\nAdams\r\n\r\n\r\n\r\n\r\n\r\n555 0000\r\n\r\n\r\n\r\n");
    write(data + "-reverse.dat", "reverse\r\n\r\n\r\n\r\n\r\n\r\n\r\n555 9876\r\n\r\n\r\n\r\n");
    write(data + "masterlist.tvx", "Smith-John\r\nAdams-Mary\r\n-reverse\r\n");

    // Made before the bus, whose environment needs its display. Locals go in reverse order, so the
    // bus ends first, then the desktop, then the home folder.
    Desktop desktop;
    QVERIFY2(desktop.error().isEmpty(), qPrintable(desktop.error()));
    PrivateSessionBus bus(QStringLiteral(TOVRIN_SERVICE_FILES),
        QStringList { QStringLiteral("HOME=") + home.path(),
            QStringLiteral("DISPLAY=") + desktop.display(),
            QStringLiteral("XDG_CACHE_HOME=") + home.path() + QStringLiteral("/cache"),
            QStringLiteral("CUPS_SERVER=") + home.path() + QStringLiteral("/no-scheduler.sock"),
            QStringLiteral("QT_QPA_PLATFORM=xcb") }
            + programSanitizerSettings());
    QVERIFY2(bus.error().isEmpty(), qPrintable(bus.error()));

    QDBusMessage message = QDBusMessage::createMethodCall(BusName, ObjectPath, interface, method);
    // GNOME Shell passes the id, the search terms and a timestamp, which must be unsigned to fit
    // the D-Bus signature; KRunner passes the id and an action id, empty here.
    message.setArguments(interface.contains(QStringLiteral("gnome"))
            ? QVariantList { id, QStringList { QStringLiteral("smith") }, 0u }
            : QVariantList { id, QString() });
    // A reply shows only that the service took the call; whether the program came up is checked
    // through its window below.
    QCOMPARE(
        bus.connection().call(message, QDBus::Block, 10000).type(), QDBusMessage::ReplyMessage);

    const qulonglong window = tovrinWindow(desktop);
    QVERIFY2(window != 0, "Tovrin's window did not appear");
    // The service started the program, not this test, so its process id is asked from the window.
    // Output that is no number gives 0.
    const qint64 pid = desktop.xdotool({ QStringLiteral("getwindowpid"), QString::number(window) })
                           .trimmed()
                           .toLongLong();
    // Runs on every way out, including a failed check below, while the desktop and bus still
    // exist. The test on pid matters because kill() with 0 would signal the test's own process
    // group.
    const auto stop = qScopeGuard([pid] {
        if (pid > 0)
            ::kill(pid_t(pid), SIGTERM);
    });
    // Started in ~/Tovrin, the folder of the menu entry.
    QCOMPARE(QFileInfo(QStringLiteral("/proc/%1/cwd").arg(pid)).symLinkTarget(),
        QFileInfo(home.path() + QStringLiteral("/Tovrin")).canonicalFilePath());
    // The click and the keys that follow are meant for this window, so it must be the active one
    // first.
    QVERIFY(waitUntil([&] {
        return desktop.xdotool({ QStringLiteral("getactivewindow") }).trimmed().toULongLong()
            == window;
    }));
    // Edit opens the fields shown, the focus on First Name; the phone is seven fields on.
    const QPoint at = desktop.clientGeometry(window).topLeft() + EditButton;
    // The pointer is moved in screen coordinates: with the client area at (100, 50), the click
    // lands at (301, 265).
    desktop.xdotool({ QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
        QStringLiteral("click"), QStringLiteral("1") });
    QCOMPARE(copied(desktop, { QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c") }),
        id == QStringLiteral("Smith-John") ? QStringLiteral("John") : QStringLiteral("reverse"));
    // The Tabs start from the field the previous check left focused, so these two checks cannot
    // change places.
    QCOMPARE(copied(desktop,
                 QStringList(7, QStringLiteral("Tab"))
                     + QStringList { QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c") }),
        phone);
}

QTEST_GUILESS_MAIN(SearchActivationTest)
#include "search_activation_test.moc"
