// The window follows other programs writing its Data folder (a sync, an import, a second window):
// while browsing its name list shows their changes to the master list within a second, keeping
// the selection and the fields; while editing it waits for the Save; and a Save keeps their
// changes to the fields of the shown entry that were not edited here.

#include "Unit1.h"
#include "bytes_read.h"
#include "entry_file.h"
#include "error_of.h"
#include "file_system.h"
#include "master_list.h"
#include "numbered_entries.h"
#include "recording_messages.h"
#include "running_window.h"
#include "system_calls.h"
#include "window_test.h"
#include "working_folder.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>
#include <sys/stat.h>

namespace {

const QString ListPath = QStringLiteral(".\\Data\\masterlist.tvx");
const QByteArray ListFile = "Data/masterlist.tvx";
// The window's promise: a change shows within a second.
constexpr int WithinASecond = 1000;

// The files as the other program reaches them; the window has a FileSystem of its own.
FileSystem outside;

Entry entryOf(const QStringList &fields)
{
    Entry entry;
    for (qsizetype k = 0; k < fields.size(); ++k)
        entry.fields[std::size_t(k)] = fields[k];
    return entry;
}

const QStringList SmithJohn { "John", "Smith", "1 Elm St", "", "Boston", "MA", "02108", "555 0100",
    "", "john@example.org", "Met at the fair\r\nCall in May" };

// John Smith's fields under another name.
QStringList smithJohnAs(const QString &first, const QString &last)
{
    QStringList fields = SmithJohn;
    fields[0] = first;
    fields[1] = last;
    return fields;
}

// Another program's Save through storage, as every writer's: the entry file, then the master list.
void saveFromOutside(const QStringList &fields)
{
    const Entry entry = entryOf(fields);
    writeEntry(outside, entry);
    MasterList list(outside);
    list.load(ListPath);
    list.add(entry.name());
    list.save(ListPath);
}

void deleteFromOutside(const QString &name)
{
    deleteEntry(outside, name);
    MasterList list(outside);
    list.load(ListPath);
    list.removeAt(list.indexOf(name));
    list.save(ListPath);
}

// The main window shown and active, as the user finds it.
const WindowOptions Active { .shown = Shown::Active, .aboutBox = false };

QString selected(const RunningWindow &window)
{
    const int row = window.selectedRow();
    return row < 0 ? QStringLiteral("(none)") : window.itemText(row);
}
QString current(const RunningWindow &window)
{
    return window.list()->currentIndex().data().toString();
}
QString topInView(const RunningWindow &window)
{
    return window.list()->indexAt(QPoint(0, 0)).data().toString();
}
// Every line edit as its name and text, in order of the names, then the notes.
QStringList fieldTexts(const RunningWindow &window)
{
    QStringList texts;
    for (QLineEdit *edit : window.form.findChildren<QLineEdit *>(QRegularExpression("^Edit")))
        texts.append(edit->objectName() + '=' + edit->text());
    texts.sort();
    texts.append(child<QPlainTextEdit>(window.form, "MemoNotes")->toPlainText());
    return texts;
}

} // namespace

class FollowingWritersTest : public QObject
{
    Q_OBJECT
private slots:
    void checkReadsOnlyAChangedFile();
    void checkKeepsChangesNotYetWritten();
    void checkMakesOnlyStatusCalls();
    void browsingShowsAnOutsideChange();
    void editingWaitsForTheSave();
    void aSecondWindowsSaveShows();
    void deletionsMessageWaitsToo();
    void saveKeepsTheOtherProgramsFields();
};

void FollowingWritersTest::checkReadsOnlyAChangedFile()
{
    WorkingFolder folder;
    QByteArray bytes;
    for (int k = 0; k < 20000; ++k)
        bytes += "Name" + QByteArray::number(k).rightJustified(5, '0') + "-First\r\n";
    WorkingFolder::write(ListFile, bytes);
    MasterList list(outside);
    list.load(ListPath);

    qint64 start = bytesReadSoFar();
    QVERIFY(start >= 0);
    for (int k = 0; k < 10; ++k)
        QVERIFY(!list.takeInOtherWriters(ListPath));
    // The look at /proc/self/io itself reads a hundred bytes; the file is 380,000.
    QVERIFY(bytesReadSoFar() - start < 1000);

    // Renamed into place, as a sync tool and every save replace it.
    WorkingFolder::write("Data/incoming.part", "Aaron-Sam\r\n" + bytes);
    QCOMPARE(::rename("Data/incoming.part", ListFile.constData()), 0);
    start = bytesReadSoFar();
    QVERIFY(list.takeInOtherWriters(ListPath));
    QVERIFY(bytesReadSoFar() - start >= bytes.size());
    QCOMPARE(list.size(), 20001);
    QCOMPARE(list.name(0), QStringLiteral("Aaron-Sam"));
    QVERIFY(!list.takeInOtherWriters(ListPath));

    // The same names written again: read, but nothing to show.
    WorkingFolder::write(ListFile, WorkingFolder::read(ListFile));
    QVERIFY(!list.takeInOtherWriters(ListPath));
    // Gone, or a folder in its place: the list keeps its names, and nothing is raised.
    QCOMPARE(::unlink(ListFile.constData()), 0);
    QVERIFY(!list.takeInOtherWriters(ListPath));
    QCOMPARE(::mkdir(ListFile.constData(), 0755), 0);
    QVERIFY(!list.takeInOtherWriters(ListPath));
    QCOMPARE(list.size(), 20001);
}

void FollowingWritersTest::checkKeepsChangesNotYetWritten()
{
    WorkingFolder folder;
    WorkingFolder::write(ListFile, "Adams-Jane\r\nSmith-John\r\n");
    MasterList list(outside);
    list.load(ListPath);
    list.add("Brown-Bob");
    list.removeAt(list.indexOf("Smith-John"));
    QCOMPARE(::chmod(ListFile.constData(), 0444), 0);
    QCOMPARE(errorOf([&] { list.save(ListPath); }), "Cannot create file " + ListPath);

    WorkingFolder::write("Data/incoming.part", "Adams-Jane\r\nSmith-John\r\nSynced-Sam\r\n");
    QCOMPARE(::rename("Data/incoming.part", ListFile.constData()), 0);
    QVERIFY(list.takeInOtherWriters(ListPath));
    const QStringList expected { "Adams-Jane", "Brown-Bob", "Synced-Sam" };
    QCOMPARE(list.names(), expected);
    // And the next save still writes them.
    list.save(ListPath);
    QCOMPARE(
        WorkingFolder::read(ListFile), QByteArray("Adams-Jane\r\nBrown-Bob\r\nSynced-Sam\r\n"));
}

void FollowingWritersTest::checkMakesOnlyStatusCalls()
{
    WorkingFolder folder;
    WorkingFolder::write(ListFile, "Adams-Jane\r\nSmith-John\r\n");
    SystemCalls calls;
    FileSystem files(calls);
    MasterList list(files);
    list.load(ListPath);
    calls.reset();
    for (int k = 0; k < 10; ++k)
        QVERIFY(!list.takeInOtherWriters(ListPath));
    // A look at the status of the path's two parts and of the file: nothing opened, nothing read.
    QVERIFY(calls.count(SystemCalls::Lstat) + calls.count(SystemCalls::Stat) <= 30);
    QCOMPARE(calls.count(SystemCalls::Open), 0);
    QCOMPARE(calls.count(SystemCalls::Read), 0);

    // A changed file whose read fails is no change, and raises nothing; the next look reads it.
    WorkingFolder::write("Data/incoming.part", "Adams-Jane\r\nBrown-Bob\r\nSmith-John\r\n");
    QCOMPARE(::rename("Data/incoming.part", ListFile.constData()), 0);
    calls.failCall(SystemCalls::Read, calls.count(SystemCalls::Read) + 1, EIO);
    QCOMPARE(errorOf([&] { QVERIFY(!list.takeInOtherWriters(ListPath)); }), QString());
    QCOMPARE(list.names(), (QStringList { "Adams-Jane", "Smith-John" }));
    calls.reset();
    QVERIFY(list.takeInOtherWriters(ListPath));
    QCOMPARE(list.names(), (QStringList { "Adams-Jane", "Brown-Bob", "Smith-John" }));
}

void FollowingWritersTest::browsingShowsAnOutsideChange()
{
    WorkingFolder folder;
    writeNumberedEntries(100);
    RunningWindow window(Active);
    // A name in the middle of a list scrolled down, selected by a click, which gives the list the
    // focus and shows the entry.
    const QString name = window.names().at(60);
    window.list()->scrollTo(window.list()->model()->index(58, 0), QAbstractItemView::PositionAtTop);
    const QString top = topInView(window);
    window.clickName(name);
    QCOMPARE(selected(window), name);
    QCOMPARE(QApplication::focusWidget(), window.list());
    const QStringList shown = fieldTexts(window);
    QVERIFY(shown.contains("EditPhone=Phone " + name.mid(4, name.indexOf('-') - 4)));

    // Another program adds a name that sorts first, and changes the selected entry's file.
    const QStringList changed = smithJohnAs("Ann", "Aaron");
    saveFromOutside(changed);
    writeEntry(
        outside, entryOf({ "Entry", name.section('-', 0, 0), "", "", "", "", "", "555 0199" }));
    QTRY_COMPARE_WITH_TIMEOUT(window.names().size(), 101, WithinASecond);
    QCOMPARE(window.names().first(), QStringLiteral("Aaron-Ann"));
    QCOMPARE(selected(window), name);
    QCOMPARE(current(window), name);
    QCOMPARE(topInView(window), top);
    QCOMPARE(QApplication::focusWidget(), window.list());
    // No entry was shown: the fields hold what they held.
    QCOMPARE(fieldTexts(window), shown);
    // The arrow keys go on from the selected name.
    QTest::keyClick(window.list(), Qt::Key_Down);
    QCOMPARE(selected(window), window.names().at(62));

    // The selected name deleted elsewhere: nothing is selected, the fields stay.
    window.clickName(name);
    const QStringList reloaded = fieldTexts(window);
    QVERIFY(reloaded.contains("EditPhone=555 0199"));
    deleteFromOutside(name);
    QTRY_COMPARE_WITH_TIMEOUT(window.names().size(), 100, WithinASecond);
    QVERIFY(!window.names().contains(name));
    QCOMPARE(selected(window), QStringLiteral("(none)"));
    QCOMPARE(fieldTexts(window), reloaded);
    QCOMPARE(window.messages.errors, QStringList());
}

void FollowingWritersTest::editingWaitsForTheSave()
{
    WorkingFolder folder;
    WorkingFolder::write(ListFile, "");
    saveFromOutside(SmithJohn);
    RunningWindow window(Active);
    window.clickName("Smith-John");
    window.click("ButtonEdit");
    const QStringList adams = smithJohnAs("Jane", "Adams");
    saveFromOutside(adams);
    QTest::qWait(3 * WithinASecond / 2);
    QCOMPARE(window.names(), QStringList { "Smith-John" });
    window.click("ButtonSave");
    QCOMPARE(window.names(), (QStringList { "Adams-Jane", "Smith-John" }));
    // Browsing again, it follows again.
    const QStringList brown = smithJohnAs("Bob", "Brown");
    saveFromOutside(brown);
    QTRY_COMPARE_WITH_TIMEOUT(
        window.names(), (QStringList { "Adams-Jane", "Brown-Bob", "Smith-John" }), WithinASecond);
    QCOMPARE(window.messages.errors, QStringList());
}

void FollowingWritersTest::aSecondWindowsSaveShows()
{
    WorkingFolder folder;
    WorkingFolder::write(ListFile, "");
    saveFromOutside(SmithJohn);
    RunningWindow first(Active);
    RunningWindow second(Active);
    first.clickName("Smith-John");
    second.click("ButtonNew");
    QTest::keyClicks(second.edit("EditFirstName"), "Ann");
    QTest::keyClicks(second.edit("EditLastName"), "Adams");
    second.click("ButtonSave");
    QTRY_COMPARE_WITH_TIMEOUT(
        first.names(), (QStringList { "Adams-Ann", "Smith-John" }), WithinASecond);
    QCOMPARE(selected(first), QStringLiteral("Smith-John"));
    // And the other way round, a deletion.
    second.clickName("Smith-John");
    QTest::keyClick(second.list(), Qt::Key_Delete);
    QTRY_COMPARE_WITH_TIMEOUT(first.names(), QStringList { "Adams-Ann" }, WithinASecond);
    QCOMPARE(selected(first), QStringLiteral("(none)"));
    QCOMPARE(first.messages.errors, QStringList());
    QCOMPARE(second.messages.errors, QStringList());
}

void FollowingWritersTest::deletionsMessageWaitsToo()
{
    WorkingFolder folder;
    WorkingFolder::write(ListFile, "");
    saveFromOutside(SmithJohn);
    const QStringList adams = smithJohnAs("Jane", "Adams");
    saveFromOutside(adams);
    RunningWindow window(Active);
    // While the message is up, another program adds a name; the list shows it only once the
    // deletion has written the master list.
    QStringList namesDuringTheMessage;
    window.messages.onInformational = [&](const QString &) {
        const QStringList brown = smithJohnAs("Bob", "Brown");
        saveFromOutside(brown);
        QTest::qWait(3 * WithinASecond / 2);
        namesDuringTheMessage = window.names();
    };
    window.clickName("Adams-Jane");
    QTest::keyClick(window.list(), Qt::Key_Delete);
    QCOMPARE(window.messages.messages, QStringList { "Adams-Jane has been deleted." });
    QCOMPARE(namesDuringTheMessage, (QStringList { "Adams-Jane", "Smith-John" }));
    QCOMPARE(window.names(), (QStringList { "Brown-Bob", "Smith-John" }));
    QCOMPARE(WorkingFolder::read(ListFile), QByteArray("Brown-Bob\r\nSmith-John\r\n"));
    QCOMPARE(window.messages.errors, QStringList());
}

void FollowingWritersTest::saveKeepsTheOtherProgramsFields()
{
    WorkingFolder folder;
    WorkingFolder::write(ListFile, "");
    saveFromOutside(SmithJohn);
    RunningWindow window(Active);
    window.clickName("Smith-John");
    window.click("ButtonEdit");
    window.edit("EditEmail")->selectAll();
    QTest::keyClicks(window.edit("EditEmail"), "js@example.org");
    window.edit("EditCity")->selectAll();
    QTest::keyClicks(window.edit("EditCity"), "Cambridge");
    // Meanwhile a sync brings in the phone's edits: a new number, a city, a line of notes.
    QStringList synced = SmithJohn;
    synced[4] = "Somerville";
    synced[7] = "555 0199";
    synced[10] = "Met at the fair\r\nCall in May\r\nMoved in June";
    writeEntry(outside, entryOf(synced));
    window.click("ButtonSave");

    // The city typed here stays; the sync's city is kept in the notes, as a sync keeps it.
    QCOMPARE(WorkingFolder::read("Data/Smith-John.dat"),
        entryBytes({ "John", "Smith", "1 Elm St", "", "Cambridge", "MA", "02108", "555 0199", "",
            "js@example.org", "Met at the fair", "Call in May", "Moved in June",
            "City elsewhere: Somerville" }));
    // The fields show what was written.
    QCOMPARE(window.edit("EditPhone")->text(), QStringLiteral("555 0199"));
    QCOMPARE(child<QPlainTextEdit>(window.form, "MemoNotes")->toPlainText(),
        QStringLiteral("Met at the fair\nCall in May\nMoved in June\nCity elsewhere: Somerville"));

    // Saved again after another change there: the text just saved is the base now.
    synced[8] = "555 0198";
    synced[4] = "Cambridge";
    synced[9] = "js@example.org";
    writeEntry(outside, entryOf(synced));
    window.click("ButtonEdit");
    window.click("ButtonSave");
    QCOMPARE(WorkingFolder::read("Data/Smith-John.dat"),
        entryBytes({ "John", "Smith", "1 Elm St", "", "Cambridge", "MA", "02108", "555 0199",
            "555 0198", "js@example.org", "Met at the fair", "Call in May", "Moved in June" }));
    QCOMPARE(window.messages.errors, QStringList());
}

QTEST_MAIN(FollowingWritersTest)
#include "following_writers_test.moc"
