// The real program on an X11 desktop under openbox while another real program, tovrin-cards,
// imports into its Data folder: the name list shows the import within a second while browsing,
// keeping the selected name and the fields; while editing it waits for the Save; and the Save
// keeps what the import changed in the shown entry. Driven with xdotool; what the list shows is
// read by copying its current item (Ctrl+C) and by comparing its pixels.

#include "desktop_main_window.h"
#include "working_folder.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QtTest>

namespace {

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

// One run of the program in a working folder of its own holding Smith-John and Adams-Jane.
class Session : public DesktopMainWindow
{
public:
    Session()
    {
        WorkingFolder::write("Data/Smith-John.dat", SmithJohn);
        WorkingFolder::write("Data/Adams-Jane.dat", AdamsJane);
        WorkingFolder::write("Data/masterlist.tvx", "Smith-John\r\nAdams-Jane\r\n");
        WorkingFolder::write("cards.vcf", Cards);
        start();
    }

    // tovrin-cards import --replace of the two cards, as another program the user runs.
    bool importCards() const
    {
        QProcess import;
        import.setWorkingDirectory(folder());
        import.start(QStringLiteral(TOVRIN_CARDS),
            { QStringLiteral("import"), QStringLiteral("--replace"), QStringLiteral("cards.vcf") });
        return import.waitForFinished(TimeoutMs) && import.exitStatus() == QProcess::NormalExit
            && import.exitCode() == 0;
    }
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
    session.click(Session::SecondName);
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
    session.click(Session::SecondName);
    QCOMPARE(session.copied({ QStringLiteral("ctrl+c") }), QStringLiteral("Smith-John"));

    // Browsing: the import shows in the list, and the fields keep the entry as shown.
    QVERIFY(session.importCards());
    QThread::msleep(WithinASecond);
    // Edit hands the focus to First Name; the phone is seven fields on.
    session.click(Session::EditButton);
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
    session.click(Session::SaveButton);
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
