// Text that reaches the entry controls of the real program the ways a user gives it on an X11
// desktop: typed and pressed keys, the clipboard (Ctrl+V, Shift+Insert, the context menu's
// Paste), the primary selection (middle button) and a drop from another program. Each text is
// saved, and the entry file's bytes and what the control shows after reading the file back are
// checked.
#include "desktop.h"
#include "program_under_test.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace {

// Generous: under AddressSanitizer, with every other test running, start-up takes seconds.
constexpr int WaitMs = 60000;
constexpr int PollMs = 50;

// Places in the main window's client area, as its layout has them.
const QRect ButtonNew(2, 204, 75, 22);
const QRect ButtonSave(83, 204, 75, 22);
const QRect ButtonEdit(164, 204, 75, 22);
const QRect EditFirstName(318, 14, 139, 21);
const QPoint FirstListItem(16 + 60, 20 + 2 + 6);
constexpr int ListItemHeight = 13;

struct Control
{
    QRect rect;
    int line; // of the entry file, from 1; 11 is the notes
};
const QHash<QString, Control> Controls = {
    { "EditAddressLine1", { QRect(318, 69, 119, 21), 3 } },
    { "EditPhone", { QRect(318, 207, 139, 21), 8 } },
    { "EditEmail", { QRect(318, 262, 167, 21), 10 } },
    { "MemoNotes", { QRect(318, 290, 199, 71), 11 } },
};

bool waitFor(const std::function<bool()> &done, int timeoutMs = WaitMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(PollMs);
    }
    return true;
}

// The real program in a working folder of its own on the desktop.
class Session
{
public:
    explicit Session(Desktop &desktop)
        : m_desktop(desktop)
    {
        QDir(m_folder.path()).mkdir(QStringLiteral("Data"));
        QFile list(dataPath(QStringLiteral("masterlist.tvx")));
        list.open(QIODevice::WriteOnly);
        list.close();
        m_program
            = desktop.start(programUnderTest(), {}, m_folder.path(), programSanitizerSettings());
        const QList<qulonglong> windows
            = desktop.waitForWindows(m_program->processId(), QStringLiteral("Tovrin"), WaitMs);
        if (windows.isEmpty())
            return;
        m_window = windows.first();
        m_client = desktop.clientGeometry(m_window);
        // Keys go to the focused window: wait until the window manager has given it the focus.
        waitFor([&] {
            return m_desktop.xdotool({ QStringLiteral("getwindowfocus") }).trimmed().toULongLong()
                == m_window;
        });
    }
    bool isUp() const { return m_window != 0; }
    // Why the window is not up, for the failure message.
    QString whyNotUp() const
    {
        if (m_program->state() == QProcess::NotRunning)
            return QStringLiteral("the program ended, exit code %1: %2")
                .arg(m_program->exitCode())
                .arg(m_program->errorString());
        return QStringLiteral("the main window did not appear");
    }
    qint64 pid() const { return m_program->processId(); }

    QString dataPath(const QString &name) const { return m_folder.filePath("Data/" + name); }

    QPoint onScreen(QPoint client) const { return m_client.topLeft() + client; }
    void click(QPoint client, int button = 1) const
    {
        const QPoint at = onScreen(client);
        // No --sync: it waits for ever when the pointer is already there. The server keeps the
        // order of the motion and the click anyway.
        m_desktop.xdotool({ "mousemove", QString::number(at.x()), QString::number(at.y()), "click",
            QString::number(button) });
    }
    void click(const QRect &control, int button = 1) const { click(control.center(), button); }
    void clickListItem(int row) const { click(FirstListItem + QPoint(0, row * ListItemHeight)); }
    void key(const QString &keys) const { m_desktop.xdotool({ "key", "--delay", "30", keys }); }
    void type(const QString &text) const
    {
        m_desktop.xdotool({ "type", "--delay", "30", "--", text });
    }
    // A script of text to type and {key} names to press.
    void typeScript(const QString &script) const
    {
        for (const QString &step : script.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
            if (step.startsWith(QLatin1Char('{')) && step.endsWith(QLatin1Char('}')))
                key(step.mid(1, step.size() - 2));
            else
                type(step);
        }
    }

    int visibleWindowCount() const
    {
        return m_desktop
            .xdotool({ "search", "--all", "--onlyvisible", "--pid", QString::number(pid()),
                "--name", "" })
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
            .size();
    }

    // Waits for the entry file of `name` and returns its bytes.
    QByteArray waitForEntry(const QString &name) const
    {
        QFile file(dataPath(name + ".dat"));
        waitFor([&] { return file.exists(); });
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

    // Drags `text` from another program and drops it at `client`.
    bool drop(const QByteArray &text, QPoint client) const
    {
        const QString done = m_folder.filePath(QStringLiteral("dropped"));
        QFile::remove(done);
        QProcess *source = m_desktop.start(QStringLiteral(TOVRIN_DRAG_SOURCE),
            { QString::fromLatin1(text.toHex()), done }, m_folder.path(),
            programSanitizerSettings());
        const QList<qulonglong> windows
            = m_desktop.waitForWindows(source->processId(), QStringLiteral("Drag source"), WaitMs);
        if (windows.isEmpty())
            return false;
        const QPoint from = m_desktop.clientGeometry(windows.first()).center();
        const QPoint to = onScreen(client);
        auto move = [&](QPoint at) {
            m_desktop.xdotool(
                { "mousemove", "--sync", QString::number(at.x()), QString::number(at.y()) });
            QThread::msleep(100);
        };
        move(from);
        m_desktop.xdotool({ "mousedown", "1" });
        for (int step = 1; step <= 8; ++step)
            move(from + (to - from) * step / 8);
        move(to + QPoint(1, 1));
        move(to);
        m_desktop.xdotool({ "mouseup", "1" });
        return waitFor([&] { return QFile::exists(done); });
    }

private:
    Desktop &m_desktop;
    QTemporaryDir m_folder;
    QProcess *m_program = nullptr;
    qulonglong m_window = 0;
    QRect m_client;
};

// The entry file of first name `first` whose line `line` (11: the notes) holds `stored`.
QByteArray entryFile(const QByteArray &first, int line, const QByteArray &stored)
{
    QList<QByteArray> lines(10);
    lines[0] = first;
    QByteArray bytes;
    if (line <= 10)
        lines[line - 1] = stored;
    for (const QByteArray &each : lines)
        bytes += each + "\r\n";
    return bytes + (line == 11 ? stored : QByteArray()) + "\r\n";
}

struct Case
{
    QByteArray input; // bytes given, or for typing a script of text and {keys}
    QByteArray stored; // the bytes the control's line (lines) of the file must hold
};

} // namespace

Q_DECLARE_METATYPE(Case)

class TextInputDesktopTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void inputReachesTheFileIntact_data();
    void inputReachesTheFileIntact();
};

void TextInputDesktopTest::initTestCase()
{
    if (const QString reason = Desktop::skipReason(); !reason.isEmpty())
        QSKIP(qPrintable(reason));
}

void TextInputDesktopTest::inputReachesTheFileIntact_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QList<Case>>("cases");

    // Pasted into a single-line field: the first line stays, a NUL goes, the rest stays as given.
    const QList<Case> fieldPastes = {
        { "12 Main St\nApt 4", "12 Main St" },
        { "555 0100\r\n555 0199", "555 0100" },
        { "a@b.example\rjunk", "a@b.example" },
        { QByteArray("x\0y", 3), "xy" },
        { "\ttab \xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E\xE2\x80\xA8\xC2\xA0.",
            "\ttab \xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E\xE2\x80\xA8\xC2\xA0." },
    };
    // Pasted into the notes: every line break is CR LF, a NUL goes.
    const QList<Case> notesPastes = {
        { "Met at the fair\r\nCall in May", "Met at the fair\r\nCall in May" },
        { "a\nb\rc", "a\r\nb\r\nc" },
        { QByteArray("a\xE2\x80\xA8"
                     "b\xE2\x80\xA9"
                     "c\0d",
              12),
            "a\r\nb\r\ncd" },
        { "ends in a break\n", "ends in a break\r\n" },
    };
    for (const char *way : { "Ctrl+V", "Shift+Insert", "context menu Paste", "middle button" }) {
        QTest::addRow("%s, fields", way) << way << "EditAddressLine1" << fieldPastes;
        QTest::addRow("%s, notes", way) << way << "MemoNotes" << notesPastes;
    }
    QTest::newRow("Ctrl+V, phone") << "Ctrl+V"
                                   << "EditPhone" << QList<Case> { fieldPastes[1] };
    QTest::newRow("middle button, e-mail") << "middle button"
                                           << "EditEmail" << QList<Case> { fieldPastes[2] };
    QTest::newRow("drop, fields") << "drop"
                                  << "EditAddressLine1"
                                  << QList<Case> { fieldPastes[0], fieldPastes[3], fieldPastes[4] };
    QTest::newRow("drop, notes") << "drop"
                                 << "MemoNotes" << QList<Case> { notesPastes[1], notesPastes[2] };
    // Keys, not typed text: xdotool types a character outside the keyboard map by remapping a key
    // for a moment, and the program may see the key after the map has changed back. The offscreen
    // tests send such characters' key events directly.
    QTest::newRow("keys, fields") << "keys"
                                  << "EditAddressLine1"
                                  << QList<Case> { { "12 Main St|{Return}|Apt 4",
                                         "12 Main StApt 4" } };
    QTest::newRow("keys, notes")
        << "keys"
        << "MemoNotes"
        << QList<Case> { { "a|{Return}|b|{shift+Return}|c|{ctrl+Return}|d|{KP_Enter}|e",
               "a\r\nb\r\nc\r\nd\r\ne" } };
}

void TextInputDesktopTest::inputReachesTheFileIntact()
{
    QFETCH(QString, way);
    QFETCH(QString, control);
    QFETCH(QList<Case>, cases);
    const Control target = Controls.value(control);
    Desktop desktop;
    QVERIFY2(desktop.error().isEmpty(), qPrintable(desktop.error()));
    Session session(desktop);
    QVERIFY2(session.isUp(), qPrintable(session.whyNotUp()));

    for (int row = 0; row < cases.size(); ++row) {
        const Case &given = cases[row];
        const QByteArray first = "r" + QByteArray::number(row);
        const QString what = way + " of " + QString::fromUtf8(given.input.toHex(' '));
        session.click(ButtonNew);
        session.click(EditFirstName);
        session.type(QString::fromLatin1(first));
        if (way == "middle button")
            desktop.setSelection(QStringLiteral("primary"), given.input);
        else if (way != "keys" && way != "drop")
            desktop.setSelection(QStringLiteral("clipboard"), given.input);
        QVERIFY2(desktop.error().isEmpty(), qPrintable(desktop.error()));
        session.click(target.rect);
        if (way == "Ctrl+V") {
            session.key(QStringLiteral("ctrl+v"));
        } else if (way == "Shift+Insert") {
            session.key(QStringLiteral("shift+Insert"));
        } else if (way == "context menu Paste") {
            const int before = session.visibleWindowCount();
            session.click(target.rect, 3);
            QVERIFY2(
                waitFor([&] { return session.visibleWindowCount() > before; }), "no context menu");
            QThread::msleep(200);
            session.key(QStringLiteral("p"));
            QVERIFY2(waitFor([&] { return session.visibleWindowCount() == before; }),
                "the context menu stayed");
        } else if (way == "middle button") {
            session.click(target.rect, 2);
        } else if (way == "drop") {
            QVERIFY2(
                session.drop(given.input, target.rect.center()), qPrintable("no drop: " + what));
        } else {
            session.typeScript(QString::fromUtf8(given.input));
        }
        session.click(ButtonSave);
        QCOMPARE(session.waitForEntry("-" + first), entryFile(first, target.line, given.stored));

        // Read back: show the entry, and copy what the control shows.
        desktop.setSelection(QStringLiteral("clipboard"), "-");
        session.clickListItem(row);
        session.click(ButtonEdit);
        session.click(target.rect);
        session.key(QStringLiteral("ctrl+a"));
        session.key(QStringLiteral("ctrl+c"));
        QString shown;
        waitFor([&] {
            bool ok = false;
            shown = desktop.run(QStringLiteral("xclip"), { "-selection", "clipboard", "-o" }, &ok);
            return ok && shown != QStringLiteral("-");
        });
        QString expected = QString::fromUtf8(given.stored);
        QCOMPARE(shown, expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        session.click(ButtonSave);
    }
}

QTEST_GUILESS_MAIN(TextInputDesktopTest)
#include "text_input_desktop_test.moc"
