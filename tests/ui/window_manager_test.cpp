// The real program under a window manager on its own X11 screen: where its windows appear, as
// the frame the window manager draws them in, where the focus goes when keys alone drive it, and
// that the name list keeps its selection. Driven as a user drives it, with xdotool; the program's
// exit status is never looked at, since a sanitized build may end with a report of its own.
#include "desktop.h"
#include "program_under_test.h"
#include "working_folder.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>
#include <QtTest>

namespace {

const QString MainTitle = QStringLiteral("Tovrin");
// The message boxes are captioned with the application title, the program file's name.
const QString BoxTitle = QStringLiteral("Tovrin");
const QString AboutTitle = QStringLiteral("About Tovrin v 1.1");
const QSize MainClientSize(569, 400);
constexpr int TimeoutMs = 20000;

const QByteArray SmithJohn = "John\r\nSmith\r\n\r\n\r\n\r\n\r\n\r\n555 0100\r\n\r\n\r\n\r\n";
const QByteArray AdamsJane = "Jane\r\nAdams\r\n\r\n\r\n\r\n\r\n\r\n555 0200\r\n\r\n\r\n\r\n";

// The entry file that New Entry, typing the two names and Save write.
QByteArray namesOnly(const QByteArray &first, const QByteArray &last)
{
    return first + "\r\n" + last + "\r\n" + QByteArray("\r\n").repeated(9);
}

// One run of the program in a working folder of its own, on a desktop of its own.
class Session
{
public:
    enum Folder { WithDirectory, WithoutMasterList };

    explicit Session(
        Folder folder = WithDirectory, const QString &windowManager = QStringLiteral("openbox"))
        : desktop(windowManager)
        , m_managed(!windowManager.isEmpty())
    {
        if (folder == WithDirectory) {
            WorkingFolder::write("Data/Smith-John.dat", SmithJohn);
            WorkingFolder::write("Data/Adams-Jane.dat", AdamsJane);
            WorkingFolder::write("Data/masterlist.tvx", "Smith-John\r\nAdams-Jane\r\n");
        }
        if (!desktop.error().isEmpty())
            return;
        // No default printer: Print List reports an error instead of printing.
        program = desktop.start(programUnderTest(), {}, m_folder.path(),
            QStringList { QStringLiteral("CUPS_SERVER=") + m_folder.path()
                + QStringLiteral("/no-scheduler.sock") }
                + programSanitizerSettings());
    }

    QString error() const { return desktop.error().isEmpty() ? m_error : desktop.error(); }

    // Waits until the main window is shown and takes the keys; error() says what failed.
    bool waitForInput()
    {
        if (!desktop.error().isEmpty())
            return false;
        if (!waitForMainWindow())
            m_error = QStringLiteral("the main window did not appear");
        else if (!waitUntilActive(mainWindow))
            m_error = QStringLiteral("the main window did not become active");
        return m_error.isEmpty();
    }

    // The visible windows of the program with this title.
    QList<qulonglong> windows(const QString &title) const
    {
        const QString found = desktop.xdotool({ QStringLiteral("search"), QStringLiteral("--all"),
            QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
            QString::number(program->processId()), QStringLiteral("--name"),
            QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$') });
        QList<qulonglong> ids;
        for (const QString &line : found.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            ids.append(line.trimmed().toULongLong());
        return ids;
    }

    // Waits for a window with this title that is not among `known` and for the window manager
    // to make it the active one; 0 when none comes.
    qulonglong waitForNewWindow(const QString &title, const QList<qulonglong> &known = {}) const
    {
        const QDeadlineTimer deadline(TimeoutMs);
        while (!deadline.hasExpired()) {
            for (qulonglong id : windows(title)) {
                if (!known.contains(id) && (!m_managed || waitUntilActive(id, deadline)))
                    return id;
            }
            QThread::msleep(20);
        }
        return 0;
    }

    qulonglong waitForMainWindow()
    {
        const QDeadlineTimer deadline(TimeoutMs);
        while (!deadline.hasExpired()) {
            for (qulonglong id : windows(MainTitle)) {
                if (desktop.clientGeometry(id).size() == MainClientSize) {
                    mainWindow = id;
                    return id;
                }
            }
            QThread::msleep(20);
        }
        return 0;
    }

    bool waitUntilActive(qulonglong window, const QDeadlineTimer &deadline) const
    {
        do {
            if (desktop.xdotool({ QStringLiteral("getactivewindow") }).trimmed().toULongLong()
                == window)
                return true;
            QThread::msleep(20);
        } while (!deadline.hasExpired());
        return false;
    }
    bool waitUntilActive(qulonglong window) const
    {
        return waitUntilActive(window, QDeadlineTimer(TimeoutMs));
    }

    bool waitUntil(const std::function<bool()> &condition) const
    {
        const QDeadlineTimer deadline(TimeoutMs);
        while (!condition()) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(20);
        }
        return true;
    }

    bool waitUntilGone(qulonglong window) const
    {
        return waitUntil([&] {
            return !windows(AboutTitle).contains(window) && !windows(MainTitle).contains(window);
        });
    }

    // Opens the window manager's menu of the active window with Alt+Space and returns the menu's
    // window; empty when it did not open. A busy machine may lose the key to a window manager that
    // is still settling the window, so it is pressed again after a while.
    QString openWindowMenu() const
    {
        const QStringList before = shownTopLevels();
        for (int attempt = 0; attempt < 3; ++attempt) {
            keys({ QStringLiteral("alt+space") });
            const QDeadlineTimer deadline(3000);
            do {
                for (const QString &window : shownTopLevels()) {
                    if (!before.contains(window))
                        return window;
                }
                QThread::msleep(20);
            } while (!deadline.hasExpired());
        }
        return {};
    }

    // The mapped windows on the screen, the window manager's frames and menus among them.
    QStringList shownTopLevels() const
    {
        return desktop
            .xdotool({ QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                QStringLiteral("--maxdepth"), QStringLiteral("1"), QStringLiteral("--all"),
                QStringLiteral("--name"), QString() })
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Presses `key` until the frame of `window` has left `from`, for a keyboard move by the window
    // manager: it takes the keys only once it has grabbed the keyboard, a moment after its menu
    // has gone, and the keys before then reach the window. An arrow does nothing there, but the
    // Return that ends the move would close the window, so it may only follow a step that moved
    // it. False when the window never moves.
    bool stepUntilMoved(qulonglong window, const QRect &from, const QString &key) const
    {
        for (int attempt = 0; attempt < 4; ++attempt) {
            keys({ key });
            const QDeadlineTimer deadline(TimeoutMs / 4);
            do {
                const QRect now = desktop.frameGeometry(window);
                if (!now.isEmpty() && now.topLeft() != from.topLeft())
                    return true;
                QThread::msleep(20);
            } while (!deadline.hasExpired());
        }
        return false;
    }

    // The frame of a window once the window manager has stopped moving it.
    QRect settledFrame(qulonglong window) const
    {
        QRect last = desktop.frameGeometry(window);
        for (int stable = 0; stable < 3;) {
            QThread::msleep(50);
            const QRect now = desktop.frameGeometry(window);
            stable = now == last ? stable + 1 : 0;
            last = now;
        }
        return last;
    }

    // Keys as xdotool names them ("Tab", "ctrl+space"), to the window that has the focus.
    void keys(const QStringList &names) const { desktop.keys(names); }
    void type(const QString &text) const { desktop.type(text); }
    // A click at a point of the main window's client area, optionally with a key held.
    void click(QPoint point, const QString &held = {}) const
    {
        const QPoint at = desktop.clientGeometry(mainWindow).topLeft() + point;
        QStringList arguments { QStringLiteral("mousemove"), QString::number(at.x()),
            QString::number(at.y()) };
        if (!held.isEmpty())
            arguments << QStringLiteral("keydown") << held;
        arguments << QStringLiteral("click") << QStringLiteral("1");
        if (!held.isEmpty())
            arguments << QStringLiteral("keyup") << held;
        desktop.xdotool(arguments);
    }
    // A drag of a window's title bar by the mouse, by `offset`.
    void dragTitleBar(qulonglong window, QPoint offset) const
    {
        const QRect frame = desktop.frameGeometry(window);
        const QPoint grip(frame.center().x(), frame.top() + desktop.frameExtents(window).top() / 2);
        QStringList arguments { QStringLiteral("mousemove"), QString::number(grip.x()),
            QString::number(grip.y()), QStringLiteral("mousedown"), QStringLiteral("1") };
        for (int step = 1; step <= 4; ++step) {
            const QPoint at = grip + offset * step / 4;
            arguments << QStringLiteral("sleep") << QStringLiteral("0.05")
                      << QStringLiteral("mousemove") << QString::number(at.x())
                      << QString::number(at.y());
        }
        arguments << QStringLiteral("sleep") << QStringLiteral("0.05") << QStringLiteral("mouseup")
                  << QStringLiteral("1");
        desktop.xdotool(arguments);
    }
    // Opens the About box by its button and returns it, active.
    qulonglong openAboutBox() const
    {
        click(AboutButton);
        return waitForNewWindow(AboutTitle);
    }
    // Closes the About box by Enter on its OK button and waits for the main window. After a move
    // by the window manager's own keys the box may be made active again only a moment later, and
    // a Return sent before then is lost: it is sent again, once the box is active, for as long as
    // the box stays. It is never sent while another window is active, where it would press that
    // window's button instead.
    bool closeAboutBox(qulonglong about) const
    {
        const QDeadlineTimer deadline(TimeoutMs);
        while (windows(AboutTitle).contains(about)) {
            if (!waitUntilActive(about, deadline))
                return false;
            keys({ QStringLiteral("Return") });
            const QDeadlineTimer gone(TimeoutMs / 4);
            while (windows(AboutTitle).contains(about) && !gone.hasExpired())
                QThread::msleep(20);
            if (deadline.hasExpired())
                break;
        }
        return waitUntilGone(about) && waitUntilActive(mainWindow);
    }

    bool waitForExit() const { return program->waitForFinished(TimeoutMs); }

    // Control centres in the main window's client area, from its layout.
    static constexpr QPoint AboutButton { 85, 381 };
    static constexpr QPoint EditButton { 201, 215 };
    static constexpr QPoint SaveButton { 120, 215 };
    static constexpr QPoint PrintButton { 39, 242 };
    static constexpr QPoint FirstName { 76, 27 };
    static constexpr QPoint SecondName { 76, 40 };

private:
    WorkingFolder m_folder;

public:
    Desktop desktop;
    QProcess *program = nullptr;
    qulonglong mainWindow = 0;

private:
    // Without a window manager nobody makes a window the active one.
    bool m_managed;
    QString m_error;
};

// How far the centre of `frame` lies from the centre of the screen, in half pixels.
QPoint offCentreTwice(const QRect &frame, const QSize &screen)
{
    return QPoint(2 * frame.x() + frame.width() - screen.width(),
        2 * frame.y() + frame.height() - screen.height());
}

enum class Situation {
    MainWindow,
    StartUpErrorBox,
    MainWindowAfterTheStartUpError,
    AboutBox,
    AboutBoxAfterATitleBarDrag,
    AboutBoxAfterAKeyboardMove,
    AboutBoxAfterAMoveByTheWindowManager,
    AboutBoxShownTwiceAfterADrag,
    InformationalMessage,
    ErrorReport,
};
enum class Expected { Centred, WhereLeft };

} // namespace

Q_DECLARE_METATYPE(Situation)
Q_DECLARE_METATYPE(Expected)

class WindowManagerTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void framePositions_data();
    void framePositions();
    void exitHasTheFocusAndTakesSpaceOrEnter_data();
    void exitHasTheFocusAndTakesSpaceOrEnter();
    void firstNameHasTheFocusAfterAFailedStartUp();
    void keysAloneCreateAndEditAnEntry();
    void theSelectionStaysUnderCtrl_data();
    void theSelectionStaysUnderCtrl();
    void aboutBoxAsksForNoCloseAndIgnoresOne();
};

void WindowManagerTest::init()
{
    if (const QString reason = Desktop::skipReason(); !reason.isEmpty())
        QSKIP(qPrintable(reason));
}

void WindowManagerTest::framePositions_data()
{
    QTest::addColumn<Situation>("situation");
    QTest::addColumn<Expected>("expected");
    QTest::addColumn<QString>("windowManager");
    const QString openbox = QStringLiteral("openbox");
    QTest::newRow("main window") << Situation::MainWindow << Expected::Centred << openbox;
    QTest::newRow("start-up error box")
        << Situation::StartUpErrorBox << Expected::Centred << openbox;
    QTest::newRow("main window after the start-up error")
        << Situation::MainWindowAfterTheStartUpError << Expected::Centred << openbox;
    QTest::newRow("About box") << Situation::AboutBox << Expected::Centred << openbox;
    QTest::newRow("About box after a title-bar drag")
        << Situation::AboutBoxAfterATitleBarDrag << Expected::WhereLeft << openbox;
    QTest::newRow("About box after a keyboard move")
        << Situation::AboutBoxAfterAKeyboardMove << Expected::WhereLeft << openbox;
    QTest::newRow("About box after a move by the window manager")
        << Situation::AboutBoxAfterAMoveByTheWindowManager << Expected::WhereLeft << openbox;
    QTest::newRow("About box shown twice after a drag")
        << Situation::AboutBoxShownTwiceAfterADrag << Expected::WhereLeft << openbox;
    QTest::newRow("informational message")
        << Situation::InformationalMessage << Expected::Centred << openbox;
    QTest::newRow("error report") << Situation::ErrorReport << Expected::Centred << openbox;
    // A second window manager, whose frames have no side borders.
    const QString metacity = QStringLiteral("metacity");
    QTest::newRow("main window under metacity")
        << Situation::MainWindow << Expected::Centred << metacity;
    QTest::newRow("start-up error box under metacity")
        << Situation::StartUpErrorBox << Expected::Centred << metacity;
    QTest::newRow("About box under metacity")
        << Situation::AboutBox << Expected::Centred << metacity;
    QTest::newRow("About box after a title-bar drag under metacity")
        << Situation::AboutBoxAfterATitleBarDrag << Expected::WhereLeft << metacity;
    QTest::newRow("informational message under metacity")
        << Situation::InformationalMessage << Expected::Centred << metacity;
    // With no frame around them, their client areas are centred.
    QTest::newRow("main window without a window manager")
        << Situation::MainWindow << Expected::Centred << QString();
    QTest::newRow("start-up error box without a window manager")
        << Situation::StartUpErrorBox << Expected::Centred << QString();
}

void WindowManagerTest::framePositions()
{
    QFETCH(Situation, situation);
    QFETCH(Expected, expected);
    QFETCH(QString, windowManager);
    if (const QString reason = Desktop::skipReason(windowManager); !reason.isEmpty())
        QSKIP(qPrintable(reason));
    Session session(situation == Situation::StartUpErrorBox
                || situation == Situation::MainWindowAfterTheStartUpError
            ? Session::WithoutMasterList
            : Session::WithDirectory,
        windowManager);
    QVERIFY2(session.error().isEmpty(), qPrintable(session.error()));

    qulonglong window = 0;
    QRect leftAt;
    if (situation == Situation::StartUpErrorBox
        || situation == Situation::MainWindowAfterTheStartUpError) {
        window = session.waitForNewWindow(BoxTitle);
        QVERIFY2(window, "no error box at start-up");
        QVERIFY(session.windows(MainTitle) == QList<qulonglong> { window });
        if (situation == Situation::MainWindowAfterTheStartUpError) {
            session.keys({ QStringLiteral("Return") });
            window = session.waitForMainWindow();
        }
    } else {
        window = session.waitForMainWindow();
    }
    QVERIFY2(window, "the window did not appear");
    if (!windowManager.isEmpty())
        QVERIFY(session.waitUntilActive(session.mainWindow ? session.mainWindow : window));

    switch (situation) {
    case Situation::AboutBox:
        window = session.openAboutBox();
        break;
    case Situation::AboutBoxAfterATitleBarDrag:
    case Situation::AboutBoxAfterAKeyboardMove:
    case Situation::AboutBoxAfterAMoveByTheWindowManager:
    case Situation::AboutBoxShownTwiceAfterADrag: {
        const qulonglong about = session.openAboutBox();
        QVERIFY(about);
        const QRect centred = session.settledFrame(about);
        if (situation == Situation::AboutBoxAfterAKeyboardMove) {
            // The window manager's own menu (Alt+Space), its Move, three steps by the arrows.
            const QString menu = session.openWindowMenu();
            QVERIFY2(!menu.isEmpty(), "the window menu did not open");
            session.keys({ QStringLiteral("m") });
            QVERIFY(session.waitUntil([&] { return !session.shownTopLevels().contains(menu); }));
            QVERIFY2(session.stepUntilMoved(about, centred, QStringLiteral("Right")),
                "the keyboard move did not take the arrow keys");
            session.keys(
                { QStringLiteral("Right"), QStringLiteral("Down"), QStringLiteral("Return") });
        } else if (situation == Situation::AboutBoxAfterAMoveByTheWindowManager) {
            session.desktop.xdotool({ QStringLiteral("windowmove"), QString::number(about),
                QStringLiteral("100"), QStringLiteral("80") });
        } else {
            session.dragTitleBar(about, QPoint(260, 170));
        }
        leftAt = session.settledFrame(about);
        QVERIFY2(session.windows(AboutTitle).contains(about), "the About box closed");
        QVERIFY2(leftAt.topLeft() != centred.topLeft(), "the About box did not move");
        QVERIFY(session.closeAboutBox(about));
        window = session.openAboutBox();
        if (situation == Situation::AboutBoxShownTwiceAfterADrag) {
            QVERIFY(session.closeAboutBox(window));
            window = session.openAboutBox();
        }
        break;
    }
    case Situation::InformationalMessage:
        session.click(Session::FirstName);
        session.keys({ QStringLiteral("Delete") });
        window = session.waitForNewWindow(BoxTitle, { session.mainWindow });
        break;
    case Situation::ErrorReport:
        session.click(Session::PrintButton);
        window = session.waitForNewWindow(BoxTitle, { session.mainWindow });
        break;
    default:
        break;
    }
    QVERIFY2(window, "the window did not appear");

    // The frame as first seen and once settled: a window that jumps after mapping differs.
    const QRect first = session.desktop.frameGeometry(window);
    const QRect frame = session.settledFrame(window);
    const QPoint offset = offCentreTwice(frame, session.desktop.screenSize());
    qInfo("%s: frame %d,%d %dx%d, extents %d,%d,%d,%d; centre off by %g, %g px",
        QTest::currentDataTag(), frame.x(), frame.y(), frame.width(), frame.height(),
        session.desktop.frameExtents(window).left(), session.desktop.frameExtents(window).top(),
        session.desktop.frameExtents(window).right(), session.desktop.frameExtents(window).bottom(),
        offset.x() / 2.0, offset.y() / 2.0);
    QCOMPARE(session.desktop.frameExtents(window).top() > 0, !windowManager.isEmpty());
    QCOMPARE(first, frame);
    if (expected == Expected::Centred) {
        QVERIFY2(qAbs(offset.x()) <= 4 && qAbs(offset.y()) <= 4, "the frame is not centred");
    } else {
        QCOMPARE(frame, leftAt);
    }
}

void WindowManagerTest::exitHasTheFocusAndTakesSpaceOrEnter_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("Space") << "space";
    QTest::newRow("Enter") << "Return";
    QTest::newRow("Enter on the keypad") << "KP_Enter";
}

void WindowManagerTest::exitHasTheFocusAndTakesSpaceOrEnter()
{
    QFETCH(QString, key);
    Session session;
    QVERIFY2(session.waitForInput(), qPrintable(session.error()));
    session.keys({ key });
    QVERIFY2(session.waitForExit(), "Exit was not pressed");
}

void WindowManagerTest::firstNameHasTheFocusAfterAFailedStartUp()
{
    Session session(Session::WithoutMasterList);
    QVERIFY2(session.error().isEmpty(), qPrintable(session.error()));
    const qulonglong box = session.waitForNewWindow(BoxTitle);
    QVERIFY(box);
    session.keys({ QStringLiteral("Return") });
    QVERIFY(session.waitForMainWindow());
    QVERIFY(session.waitUntilActive(session.mainWindow));
    session.type(QStringLiteral("Ann"));
    // Edit pressed by the mouse takes the focus and, disabled, hands it back to First Name.
    session.click(Session::EditButton);
    session.keys({ QStringLiteral("End"), QStringLiteral("Tab") });
    session.type(QStringLiteral("Lee"));
    session.click(Session::SaveButton);
    QVERIFY(session.waitUntil([] { return WorkingFolder::exists("Data/masterlist.tvx"); }));
    QCOMPARE(WorkingFolder::read("Data/masterlist.tvx"), QByteArray("Lee-Ann\r\n"));
    QCOMPARE(WorkingFolder::read("Data/Lee-Ann.dat"), namesOnly("Ann", "Lee"));
}

void WindowManagerTest::keysAloneCreateAndEditAnEntry()
{
    Session session;
    QVERIFY2(session.waitForInput(), qPrintable(session.error()));
    const QString tab = QStringLiteral("Tab");
    // From Exit to New Entry; New Entry hands the focus to First Name.
    session.keys({ tab, tab, QStringLiteral("space") });
    session.type(QStringLiteral("Ann"));
    session.keys({ tab });
    session.type(QStringLiteral("Lee"));
    // Last Name, nine fields and the notes, About, Clear ALL, Save; Save hands it to Exit.
    session.keys(QStringList(12, tab) + QStringList { QStringLiteral("space") });
    // From Exit past About and New Entry to Edit, pressed by Enter; Edit hands it to First Name.
    session.keys({ tab, tab, tab, QStringLiteral("Return"), QStringLiteral("End") });
    session.type(QStringLiteral("e"));
    // First Name, ten more fields, About, Clear ALL and Save, pressed by Enter; then Exit.
    session.keys(QStringList(13, tab) + QStringList { QStringLiteral("Return") });
    session.keys({ QStringLiteral("Return") });
    QVERIFY2(session.waitForExit(), "Exit did not have the focus after Save");
    QCOMPARE(WorkingFolder::read("Data/Lee-Ann.dat"), namesOnly("Ann", "Lee"));
    QCOMPARE(WorkingFolder::read("Data/Lee-Anne.dat"), namesOnly("Anne", "Lee"));
    QCOMPARE(WorkingFolder::read("Data/masterlist.tvx"),
        QByteArray("Adams-Jane\r\nLee-Ann\r\nLee-Anne\r\nSmith-John\r\n"));
}

void WindowManagerTest::theSelectionStaysUnderCtrl_data()
{
    QTest::addColumn<bool>("byMouse");
    QTest::newRow("Ctrl+click") << true;
    QTest::newRow("Ctrl+Space") << false;
}

void WindowManagerTest::theSelectionStaysUnderCtrl()
{
    QFETCH(bool, byMouse);
    Session session;
    QVERIFY2(session.waitForInput(), qPrintable(session.error()));
    session.click(Session::FirstName);
    if (byMouse) {
        // Far enough apart not to make a double click, which deselects nothing.
        QThread::msleep(1000);
        session.click(Session::FirstName, QStringLiteral("ctrl"));
    } else
        session.keys({ QStringLiteral("ctrl+space") });
    // Delete removes the selected entry; without a selection it would report an error.
    session.keys({ QStringLiteral("Delete") });
    QVERIFY(session.waitForNewWindow(BoxTitle, { session.mainWindow }));
    QVERIFY(!WorkingFolder::exists("Data/Adams-Jane.dat"));
    // The master list is written once the message is closed.
    session.keys({ QStringLiteral("Return") });
    QVERIFY(session.waitUntilActive(session.mainWindow));
    QTRY_COMPARE_WITH_TIMEOUT(
        WorkingFolder::read("Data/masterlist.tvx"), QByteArray("Smith-John\r\n"), TimeoutMs);
    QVERIFY(WorkingFolder::exists("Data/Smith-John.dat"));
}

void WindowManagerTest::aboutBoxAsksForNoCloseAndIgnoresOne()
{
    Session session;
    QVERIFY2(session.waitForInput(), qPrintable(session.error()));
    const qulonglong about = session.openAboutBox();
    QVERIFY(about);
    // Motif hints: flags, functions, decorations. The functions allow neither minimize (8),
    // maximize (16) nor close (32); the decorations are a border (2) and a title (8) only.
    const QString hints = session.desktop.run(QStringLiteral("xprop"),
        { QStringLiteral("-id"), QString::number(about), QStringLiteral("_MOTIF_WM_HINTS") });
    const QRegularExpressionMatch match = QRegularExpression(
        QStringLiteral("=\\s*0x([0-9a-f]+),\\s*0x([0-9a-f]+),\\s*0x([0-9a-f]+)"))
                                              .match(hints);
    QVERIFY2(match.hasMatch(), qPrintable(hints));
    QCOMPARE(match.captured(1).toUInt(nullptr, 16) & 3, 3u);
    QCOMPARE(match.captured(2).toUInt(nullptr, 16) & (8 | 16 | 32), 0u);
    QCOMPARE(match.captured(3).toUInt(nullptr, 16), 2u | 8u);

    // The window manager's close (Alt+F4 under openbox) asks the box to close; it stays. The
    // main window is blocked meanwhile, so Enter after it reaches the box and closes it.
    session.keys({ QStringLiteral("alt+F4") });
    QThread::msleep(500);
    QVERIFY(session.windows(AboutTitle).contains(about));
    QVERIFY(session.waitUntilActive(about));
    QVERIFY(session.closeAboutBox(about));
    QVERIFY(!session.program->waitForFinished(300));
    QCOMPARE(session.windows(MainTitle), QList<qulonglong> { session.mainWindow });
}

QTEST_GUILESS_MAIN(WindowManagerTest)
#include "window_manager_test.moc"
