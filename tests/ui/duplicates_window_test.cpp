// tovrin-cards duplicates beside an open window: the window's name list follows a merge and its
// undo, and a Save in the window after a merge makes the undo refuse.

#include "running_window.h"
#include "window_test.h"
#include "working_folder.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The window's promise: another writer's change shows within a second.
constexpr int WithinASecond = 1000;

const WindowOptions Active { .shown = Shown::Active, .aboutBox = false };

struct Run
{
    int status = -1;
    QByteArray err;
};

// The real tovrin-cards in the window's folder, while the window's event loop waits.
Run cards(const QString &state, const QStringList &args)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // State kept under the XDG state folder goes to the test's temporary folder, not the user's.
    // Each test passes the same path to the merge and to the undo.
    environment.insert(QStringLiteral("XDG_STATE_HOME"), state);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TOVRIN_CARDS), args);
    // Blocks without running the window's event loop, so the window can notice a change only after
    // this returns, and the tests' one-second waits start once the program has ended. A program
    // that fails to start also ends the run here.
    if (!process.waitForFinished(60000))
        qFatal("tovrin-cards did not finish");
    return { process.exitCode(), process.readAllStandardError() };
}

// Every line gets its CR LF, the last one too, so an empty last element still gives a line.
QByteArray entryFile(const QList<QByteArray> &lines)
{
    QByteArray bytes;
    for (const QByteArray &line : lines)
        bytes += line + "\r\n";
    return bytes;
}

// The two Smiths share a last name and an e-mail address that differs only in case; Jane Adams
// shares neither and stays in the list throughout. The file of Smith-J. has two dots, the name's
// own and the extension's.
void writePeople()
{
    WorkingFolder::write("Data/Smith-John.dat",
        entryFile({ "John", "Smith", "1 Elm St", "", "Boston", "MA", "02108", "555 0100", "",
            "john@example.org", "" }));
    WorkingFolder::write("Data/Smith-J..dat",
        entryFile({ "J.", "Smith", "", "", "", "", "", "", "", "JOHN@example.org", "" }));
    WorkingFolder::write("Data/Adams-Jane.dat",
        entryFile({ "Jane", "Adams", "", "", "", "", "", "", "", "jane@example.org", "" }));
    WorkingFolder::write("Data/masterlist.tvx", "Adams-Jane\r\nSmith-J.\r\nSmith-John\r\n");
}

} // namespace

class DuplicatesWindowTest : public QObject
{
    Q_OBJECT
private slots:
    void theListFollowsAMergeAndItsUndo();
    void aSaveInTheWindowRefusesTheUndo();

private:
    QTemporaryDir m_state;
};

void DuplicatesWindowTest::theListFollowsAMergeAndItsUndo()
{
    WorkingFolder folder;
    writePeople();
    RunningWindow window(Active);
    window.clickName("Adams-Jane");
    QCOMPARE(cards(m_state.path(), { "duplicates", "--merge" }).status, 0);
    // The macro runs the event loop between its looks, which lets the window take in the new
    // master list.
    QTRY_COMPARE_WITH_TIMEOUT(
        window.names(), (QStringList { "Adams-Jane", "Smith-John" }), WithinASecond);
    QCOMPARE(window.itemText(window.selectedRow()), QStringLiteral("Adams-Jane"));
    QCOMPARE(cards(m_state.path(), { "duplicates", "--undo" }).status, 0);
    QTRY_COMPARE_WITH_TIMEOUT(
        window.names(), (QStringList { "Adams-Jane", "Smith-J.", "Smith-John" }), WithinASecond);
    QCOMPARE(window.messages.errors, QStringList());
}

void DuplicatesWindowTest::aSaveInTheWindowRefusesTheUndo()
{
    WorkingFolder folder;
    writePeople();
    RunningWindow window(Active);
    QCOMPARE(cards(m_state.path(), { "duplicates", "--merge" }).status, 0);
    QTRY_COMPARE_WITH_TIMEOUT(
        window.names(), (QStringList { "Adams-Jane", "Smith-John" }), WithinASecond);
    window.clickName("Smith-John");
    window.click("ButtonEdit");
    // Emptied first, because the typed text would otherwise join Boston.
    window.edit("EditCity")->clear();
    window.type("EditCity", "Salem");
    window.click("ButtonSave");
    // Kept to show below that the refused undo leaves these bytes alone. The line ends around
    // Salem prove that it fills a whole line.
    const QByteArray saved = WorkingFolder::read("Data/Smith-John.dat");
    QVERIFY(saved.contains("\r\nSalem\r\n"));

    const Run undo = cards(m_state.path(), { "duplicates", "--undo" });
    QCOMPARE(undo.status, 1);
    QVERIFY2(undo.err.contains("changed after it: Smith-John; nothing was restored"), undo.err);
    QCOMPARE(WorkingFolder::read("Data/Smith-John.dat"), saved);
    // The refusal covers the whole merge: the entry it removed does not come back either, though
    // only Smith-John was edited.
    QVERIFY(!WorkingFolder::exists("Data/Smith-J..dat"));
    QCOMPARE(window.names(), (QStringList { "Adams-Jane", "Smith-John" }));
    QCOMPARE(window.messages.errors, QStringList());
}

QTEST_MAIN(DuplicatesWindowTest)
#include "duplicates_window_test.moc"
