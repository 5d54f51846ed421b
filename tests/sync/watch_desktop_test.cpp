// The real program on an X11 desktop of its own while tovrin-cards sync --watch keeps its Data
// folder in step with a private Radicale: a card added on the server and one changed there are in
// Data and in the window's name list within the watcher's interval and a few seconds, and the
// changed entry shows its new fields when selected again.

#include "desktop_main_window.h"
#include "private_radicale.h"
#include "working_folder.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

// The shortest interval the watcher takes; it asks the server that often whether anything changed.
constexpr int IntervalSeconds = 5;
// The watcher's promise is the interval and 2 s, the window's a second more; the rest is room for
// two loaded cores.
constexpr int FollowedWithinMs = (IntervalSeconds + 10) * 1000;

const QByteArray AdaCard = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ada-1\r\nN:Lovelace;Ada;;;\r\n"
                           "FN:Ada Lovelace\r\nTEL:555 0100\r\nNOTE:first note\r\nEND:VCARD\r\n";
const QByteArray BobCard = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:bob-1\r\nN:Brown;Bob;;;\r\n"
                           "FN:Bob Brown\r\nTEL:555 0300\r\nEND:VCARD\r\n";

} // namespace

class WatchDesktopTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void serverChangesShowInTheWindow();

private:
    // The watcher in `folder`, once its first sync is done; false when it did not get that far.
    bool startWatcher(QProcess &watcher, const QString &folder) const;

    QTemporaryDir m_home;
    std::unique_ptr<PrivateRadicale> m_server;
};

void WatchDesktopTest::init()
{
    if (const QString reason = Desktop::skipReason(); !reason.isEmpty())
        QSKIP(qPrintable(reason));
    m_server = std::make_unique<PrivateRadicale>();
    if (!m_server->skipReason().isEmpty())
        QSKIP(qPrintable(m_server->skipReason()));
}

void WatchDesktopTest::cleanup() { m_server.reset(); }

bool WatchDesktopTest::startWatcher(QProcess &watcher, const QString &folder) const
{
    watcher.setProcessEnvironment(PrivateRadicale::commandEnvironment(m_home.path()));
    watcher.setWorkingDirectory(folder);
    watcher.start(QStringLiteral(TOVRIN_CARDS),
        { "sync", "--watch", m_server->book().toString(), "--user", PrivateRadicale::User,
            "--interval", QString::number(IntervalSeconds) });
    // The first sync's summary: "N pulled, ...".
    return watcher.waitForStarted() && DesktopMainWindow::waitUntil([&] {
        watcher.waitForReadyRead(100);
        return watcher.peek(4096).contains(" pulled, ");
    }) && watcher.state() == QProcess::Running;
}

void WatchDesktopTest::serverChangesShowInTheWindow()
{
    DesktopMainWindow window;
    WorkingFolder::write("Data/masterlist.tvx", "");
    QCOMPARE(m_server->put("ada.vcf", AdaCard).status, 201);
    QProcess watcher;
    QVERIFY2(startWatcher(watcher, window.folder()), watcher.readAllStandardError().constData());
    QVERIFY(WorkingFolder::read("Data/Lovelace-Ada.dat").contains("555 0100"));

    window.start();
    const QString error = window.waitForInput();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Lovelace-Ada shown by a click, which gives the list the focus.
    window.click(DesktopMainWindow::FirstName);
    QCOMPARE(window.copied({ QStringLiteral("ctrl+c") }), QStringLiteral("Lovelace-Ada"));
    const QString before = window.settledNameListPixels();
    QVERIFY2(!before.isEmpty(), "the name list's pixels could not be taken");

    QCOMPARE(m_server->put("bob.vcf", BobCard).status, 201);
    QCOMPARE(m_server
                 ->put("ada.vcf",
                     QByteArray(AdaCard)
                         .replace("555 0100", "555 0199")
                         .replace("first note", "second note"))
                 .status,
        201);
    QElapsedTimer sinceEdit;
    sinceEdit.start();
    QVERIFY2(DesktopMainWindow::waitUntil(
                 [&] { return window.nameListPixels() != before; }, FollowedWithinMs),
        "the name list did not change");
    qInfo("the name list changed %lld ms after the server's edit", sinceEdit.elapsed());
    QVERIFY(WorkingFolder::read("Data/Brown-Bob.dat").contains("555 0300"));
    QVERIFY(DesktopMainWindow::waitUntil(
        [] { return WorkingFolder::read("Data/Lovelace-Ada.dat").contains("555 0199"); }));

    // The selection stays on Lovelace-Ada, with Brown-Bob now above it; selected again, Ada's
    // entry shows what the server changed. Edit hands the focus to First Name; the phone is seven
    // fields on, the notes three more.
    QCOMPARE(window.copied({ QStringLiteral("ctrl+c") }), QStringLiteral("Lovelace-Ada"));
    QCOMPARE(window.copied({ QStringLiteral("Up"), QStringLiteral("ctrl+c") }),
        QStringLiteral("Brown-Bob"));
    QCOMPARE(window.copied({ QStringLiteral("Down"), QStringLiteral("ctrl+c") }),
        QStringLiteral("Lovelace-Ada"));
    window.click(DesktopMainWindow::EditButton);
    const QStringList copyAll { QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c") };
    QCOMPARE(
        window.copied(QStringList(7, QStringLiteral("Tab")) + copyAll), QStringLiteral("555 0199"));
    QCOMPARE(window.copied(QStringList(3, QStringLiteral("Tab")) + copyAll),
        QStringLiteral("second note"));

    watcher.terminate();
    QVERIFY(watcher.waitForFinished(30000));
    QCOMPARE(watcher.exitCode(), 0);
    QVERIFY2(watcher.readAllStandardOutput().contains("pulled Brown-Bob\n"), "no pull of Bob");
}

QTEST_GUILESS_MAIN(WatchDesktopTest)
#include "watch_desktop_test.moc"
