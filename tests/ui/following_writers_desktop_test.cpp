// The real program on an X11 desktop under openbox while another real program, tovrin-cards,
// imports into its Data folder: the name list shows the import within a second while browsing,
// keeping the selected name and the fields; while editing it waits for the Save; and the Save
// keeps what the import changed in the shown entry. Driven with xdotool; what the list shows is
// read by copying its current item (Ctrl+C) and by comparing its pixels.

#include "desktop.h"
#include "program_under_test.h"
#include "working_folder.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QtTest>

namespace {

const QString MainTitle = QStringLiteral("Tovrin");
const QSize MainClientSize(569, 400);
constexpr int TimeoutMs = 20000;
// The window's promise: a change shows within a second.
constexpr int WithinASecond = 1000;

const QByteArray SmithJohn = "John\r\nSmith\r\n1 Elm St\r\n\r\nBoston\r\nMA\r\n02108\r\n555 "
                             "0100\r\n\r\n\r\nMet at the fair\r\n";
const QByteArray AdamsJane = "Jane\r\nAdams\r\n\r\n\r\n\r\n\r\n\r\n555 0200\r\n\r\n\r\n\r\n";
// Bob Brown is new; John Smith's card brings a new phone number, the rest as the entry has it.
const QByteArray Cards = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Brown;Bob;;;\r\nFN:Bob Brown\r\n"
                         "TEL:555 0300\r\nEND:VCARD\r\n"
                         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Smith;John;;;\r\nFN:John Smith\r\n"
                         "ADR:;;1 Elm St;Boston;MA;02108;\r\nTEL:555 0199\r\n"
                         "NOTE:Met at the fair\r\nEND:VCARD\r\n";

// Control centres and the name list in the main window's client area, from its layout.
constexpr QPoint FirstName { 76, 27 };
constexpr QPoint SecondName { 76, 40 };
constexpr QPoint EditButton { 201, 215 };
constexpr QPoint SaveButton { 120, 215 };
constexpr QRect NameList { 16, 20, 189, 161 };

// One run of the program in a working folder of its own holding Smith-John and Adams-Jane.
class Session
{
public:
    Session()
    {
        WorkingFolder::write("Data/Smith-John.dat", SmithJohn);
        WorkingFolder::write("Data/Adams-Jane.dat", AdamsJane);
        WorkingFolder::write("Data/masterlist.tvx", "Smith-John\r\nAdams-Jane\r\n");
        WorkingFolder::write("cards.vcf", Cards);
        if (desktop.error().isEmpty())
            m_program = desktop.start(programUnderTest(), {}, m_folder.path(),
                QStringList { QStringLiteral("CUPS_SERVER=") + m_folder.path()
                    + QStringLiteral("/no-scheduler.sock") }
                    + programSanitizerSettings());
    }

    // Waits until the main window is shown and takes the keys; empty then, else what failed.
    QString waitForInput()
    {
        if (!desktop.error().isEmpty())
            return desktop.error();
        if (!waitUntil([&] {
                for (qulonglong id : desktop.waitForWindows(m_program->processId(), MainTitle)) {
                    if (desktop.clientGeometry(id).size() == MainClientSize)
                        m_window = id;
                }
                return m_window != 0;
            }))
            return QStringLiteral("the main window did not appear");
        if (!waitUntil([&] { return activeWindow() == m_window; }))
            return QStringLiteral("the main window did not become active");
        return {};
    }

    qulonglong activeWindow() const
    {
        return desktop.xdotool({ QStringLiteral("getactivewindow") }).trimmed().toULongLong();
    }

    static bool waitUntil(const std::function<bool()> &condition, int timeoutMs = TimeoutMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (!condition()) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(20);
        }
        return true;
    }

    void keys(const QStringList &names) const { desktop.keys(names); }
    void type(const QString &text) const { desktop.type(text); }
    void click(QPoint point) const
    {
        const QPoint at = desktop.clientGeometry(m_window).topLeft() + point;
        desktop.xdotool({ QStringLiteral("mousemove"), QString::number(at.x()),
            QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1") });
    }

    // What the focused control copies with `copyKeys`: the name list its current item, an edit
    // its selected text. Empty when nothing was copied.
    QString copied(const QStringList &copyKeys)
    {
        desktop.setSelection(QStringLiteral("clipboard"), "-");
        keys(copyKeys);
        QString text;
        waitUntil(
            [&] {
                bool ok = false;
                text = desktop.run(
                    QStringLiteral("xclip"), { "-selection", "clipboard", "-o" }, &ok);
                return ok && text != QStringLiteral("-");
            },
            3000);
        return text == QStringLiteral("-") ? QString() : text;
    }

    // A digest of the pixels the name list shows; empty when they could not be taken.
    QString nameListPixels() const
    {
        // The helper is a Qt program on X11 like Tovrin, and needs the same sanitizer settings.
        const QStringList arguments = programSanitizerSettings()
            + QStringList { QStringLiteral(TOVRIN_WINDOW_GRAB), QString::number(m_window),
                  QString::number(NameList.x()), QString::number(NameList.y()),
                  QString::number(NameList.width()), QString::number(NameList.height()) };
        bool ok = false;
        const QString digest = desktop.run(QStringLiteral("env"), arguments, &ok).trimmed();
        return ok && digest.startsWith(QStringLiteral("189x161 ")) ? digest : QString();
    }
    // The same once it has stopped changing (a click's repaint done); empty when it does not.
    QString settledNameListPixels() const
    {
        QString last = nameListPixels();
        int same = 0;
        for (int look = 0; look < 50 && same < 2; ++look) {
            QThread::msleep(100);
            const QString now = nameListPixels();
            same = now == last ? same + 1 : 0;
            last = now;
        }
        return same < 2 ? QString() : last;
    }

    // tovrin-cards import --replace of the two cards, as another program the user runs.
    bool importCards() const
    {
        QProcess import;
        import.setWorkingDirectory(m_folder.path());
        import.start(QStringLiteral(TOVRIN_CARDS),
            { QStringLiteral("import"), QStringLiteral("--replace"), QStringLiteral("cards.vcf") });
        return import.waitForFinished(TimeoutMs) && import.exitStatus() == QProcess::NormalExit
            && import.exitCode() == 0;
    }

private:
    WorkingFolder m_folder;

public:
    Desktop desktop;

private:
    QProcess *m_program = nullptr;
    qulonglong m_window = 0;
};

} // namespace

class FollowingWritersDesktopTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void browsingShowsAnImportWithinASecond();
    void editingWaitsAndTheSaveKeepsTheImportsFields();
};

void FollowingWritersDesktopTest::init()
{
    if (const QString reason = Desktop::skipReason(); !reason.isEmpty())
        QSKIP(qPrintable(reason));
}

void FollowingWritersDesktopTest::browsingShowsAnImportWithinASecond()
{
    Session session;
    const QString error = session.waitForInput();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Smith-John, second of the two, shown by a click, which gives the list the focus.
    session.click(SecondName);
    QCOMPARE(session.copied({ QStringLiteral("ctrl+c") }), QStringLiteral("Smith-John"));
    const QString before = session.settledNameListPixels();
    QVERIFY2(!before.isEmpty(), "the name list's pixels could not be taken");

    QVERIFY(session.importCards());
    QElapsedTimer sinceImport;
    sinceImport.start();
    QThread::msleep(WithinASecond);
    const QString after = session.nameListPixels();
    qInfo("the name list taken %lld ms after the import ended", sinceImport.elapsed());
    QVERIFY2(after != before, "the name list did not change within a second");

    // The selected name is still the selected one, now third, and the keys go on from it.
    QCOMPARE(session.copied({ QStringLiteral("ctrl+c") }), QStringLiteral("Smith-John"));
    QCOMPARE(session.copied({ QStringLiteral("Up"), QStringLiteral("ctrl+c") }),
        QStringLiteral("Brown-Bob"));
    QCOMPARE(session.copied({ QStringLiteral("Up"), QStringLiteral("ctrl+c") }),
        QStringLiteral("Adams-Jane"));
    QCOMPARE(session.copied({ QStringLiteral("End"), QStringLiteral("ctrl+c") }),
        QStringLiteral("Smith-John"));
}

void FollowingWritersDesktopTest::editingWaitsAndTheSaveKeepsTheImportsFields()
{
    Session session;
    const QString error = session.waitForInput();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    session.click(SecondName);
    QCOMPARE(session.copied({ QStringLiteral("ctrl+c") }), QStringLiteral("Smith-John"));

    // Browsing: the import shows in the list, and the fields keep the entry as shown.
    QVERIFY(session.importCards());
    QThread::msleep(WithinASecond);
    // Edit hands the focus to First Name; the phone is seven fields on.
    session.click(EditButton);
    QCOMPARE(session.copied(QStringList(7, QStringLiteral("Tab"))
                 + QStringList { QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c") }),
        QStringLiteral("555 0100"));

    // Editing: another import changes the list, which waits for the Save.
    const QString editing = session.settledNameListPixels();
    QVERIFY2(!editing.isEmpty(), "the name list's pixels could not be taken");
    WorkingFolder::write(
        "cards.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Clark;Cy;;;\r\nFN:Cy Clark\r\nEND:VCARD\r\n");
    QVERIFY(session.importCards());
    QThread::msleep(3 * WithinASecond / 2);
    QCOMPARE(session.nameListPixels(), editing);

    // The e-mail typed here, and Save: the import's phone number stays.
    session.keys({ QStringLiteral("Tab"), QStringLiteral("Tab") });
    session.type(QStringLiteral("john@example.org"));
    session.click(SaveButton);
    const QByteArray saved
        = "John\r\nSmith\r\n1 Elm St\r\n\r\nBoston\r\nMA\r\n02108\r\n555 0199\r\n"
          "\r\njohn@example.org\r\nMet at the fair\r\n";
    QVERIFY(
        Session::waitUntil([&] { return WorkingFolder::read("Data/Smith-John.dat") == saved; }));
    QVERIFY(Session::waitUntil([] {
        return WorkingFolder::read("Data/masterlist.tvx")
            == "Adams-Jane\r\nBrown-Bob\r\nClark-Cy\r\nSmith-John\r\n";
    }));
    QVERIFY(session.nameListPixels() != editing);
}

QTEST_GUILESS_MAIN(FollowingWritersDesktopTest)
#include "following_writers_desktop_test.moc"
