/*
 * Takes the main window through browsing, adding, editing, deleting and closing, and checks its
 * controls, messages and files along the way. A click on a name reads that entry's .dat file in
 * Data into eleven entry controls; New or Edit opens them for typing; Save writes the entry file
 * and the master list, refills the name list and returns to browsing. The helpers at the top turn
 * the window's state into string lists, compared with the constants beside them, so the order of
 * names in those constants matters. The tests share no window or folder.
 */
#include "Unit1.h"
#include "Unit2.h"
#include "byte_text.h"
#include "file_system.h"
#include "recording_messages.h"
#include "running_window.h"
#include "window_font.h"
#include "window_resources.h"
#include "window_test.h"
#include "working_folder.h"

#include <QAbstractItemView>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

namespace {

// The order is that of the lines in an entry file and of the texts from fieldTexts, so index 4 is
// the city and index 7 the phone.
const QStringList EditNames = { "EditFirstName", "EditLastName", "EditAddressLine1",
    "EditAddressLine2", "EditCity", "EditState", "EditZip", "EditPhone", "EditFax", "EditEmail" };
const QStringList EntryControls = EditNames + QStringList { "MemoNotes" };
const QStringList Buttons = { "ButtonExit", "ButtonAbout", "ButtonNew", "ButtonClear", "ButtonSave",
    "ButtonEdit", "ButtonCopyPhoneNum", "BitBtnPrint" };

// The first ten items are the single-line fields, and what follows is notes, one item a line: here
// two of them, in AdamsJane one that is empty.
const QByteArray SmithJohn = entryBytes(
    { "John", "Smith", "", "", "", "", "", "555 0100", "", "", "Met at the fair", "Call in May" });
const QByteArray AdamsJane = entryBytes({ "Jane", "Adams", "1 Elm St", "", "Boston", "MA", "02108",
    "555 0200", "", "jane@example.org", "" });

// The main window shown and active, as the user finds it, its About button opening an About box.
const WindowOptions WithAboutBox { .shown = Shown::Active, .aboutBox = true };

// Returns eleven texts, with note lines joined by a newline. QStringList(11) is eleven null
// strings, which compare equal to empty ones, so the tests use it for a cleared window.
QStringList fieldTexts(const RunningWindow &window)
{
    QStringList texts;
    for (const QString &name : EditNames)
        texts.append(window.edit(name.toLatin1())->text());
    texts.append(window.notes()->toPlainText());
    return texts;
}

// The names of the controls among `names` that are enabled.
QStringList enabled(const RunningWindow &window, const QStringList &names)
{
    QStringList on;
    for (const QString &name : names)
        if (child<QWidget>(window.form, name.toLatin1())->isEnabled())
            on.append(name);
    return on;
}
// Asks in a fixed order: entry controls, buttons, then the name list. The two constants below keep
// to it, because comparing lists depends on order.
QStringList enabledControls(const RunningWindow &window)
{
    return enabled(window, EntryControls + Buttons + QStringList { "ListBoxNames" });
}

// While browsing, the eleven entry controls are disabled along with Clear, Save and the phone copy
// button.
const QStringList BrowsingEnabled
    = { "ButtonExit", "ButtonAbout", "ButtonNew", "ButtonEdit", "BitBtnPrint", "ListBoxNames" };
// Exit, New, Edit and the name list are absent, so another entry cannot be picked in the middle of
// an edit until a save has been tried.
const QStringList EditingEnabled = EntryControls
    + QStringList { "ButtonAbout", "ButtonClear", "ButtonSave", "ButtonCopyPhoneNum",
          "BitBtnPrint" };

// The list is written unsorted, while the window shows it sorted, so row 0 is Adams-Jane and row 1
// is Smith-John in the tests that click by row.
void writeDirectory()
{
    WorkingFolder::write("Data/Smith-John.dat", SmithJohn);
    WorkingFolder::write("Data/Adams-Jane.dat", AdamsJane);
    WorkingFolder::write("Data/masterlist.tvx", "Smith-John\r\nAdams-Jane\r\n");
}

} // namespace

class MainWindowTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void startsBrowsingWithTheNames();
    void startsWithAZeroByteMasterList();
    void startsWithoutTheDataFolder();
    void enabledStatesFollowTheWorkflow();
    void tabFollowsTheTabOrder();
    void savesANewEntry();
    void savesAnAllEmptyEntryAsAHyphen();
    void editWithoutChangesRewritesIdenticalBytes();
    void renamingDuringEditKeepsTheOldEntry();
    void showsEntriesByClickAndArrowKeys();
    void showingAMissingOrShortFile();
    void startsWithANameShown();
    void deletesWithDeleteAndShiftDelete_data();
    void deletesWithDeleteAndShiftDelete();
    void deletingTheLastEntryAndAGoneFile();
    void deleteWithoutSelection();
    void deletionWhoseMasterListCannotBeWritten();
    void sameAsPhoneAndClearAll();
    void closingWhileEditingWritesNothing();
    void refillingRunsNoSelectionHandler();
};

void MainWindowTest::initTestCase()
{
    loadWindowResources();
    substituteFontFaces();
}

void MainWindowTest::startsBrowsingWithTheNames()
{
    WorkingFolder folder;
    writeDirectory();
    RunningWindow window(WithAboutBox);
    QCOMPARE(window.messages.errors, QStringList());
    QCOMPARE(window.names(), (QStringList { "Adams-Jane", "Smith-John" }));
    QCOMPARE(window.selectedRow(), -1);
    QCOMPARE(enabledControls(window), BrowsingEnabled);
    QCOMPARE(fieldTexts(window), QStringList(11));
    QCOMPARE(QApplication::focusWidget(), window.button("ButtonExit"));
    QCOMPARE(window.printer.fontFamily, QString("Times New Roman"));
    QCOMPARE(window.printer.fontPoints, 14);
    QCOMPARE(window.form.windowTitle(), QString("Tovrin"));
}

// An empty master list is a valid start with no names, unlike a missing one, which reports an
// error and does not reach browsing.
void MainWindowTest::startsWithAZeroByteMasterList()
{
    WorkingFolder folder;
    WorkingFolder::write("Data/masterlist.tvx", "");
    RunningWindow window(WithAboutBox);
    QCOMPARE(window.messages.errors, QStringList());
    QCOMPARE(window.names(), QStringList());
    QCOMPARE(enabledControls(window), BrowsingEnabled);
}

void MainWindowTest::startsWithoutTheDataFolder()
{
    WorkingFolder folder(false);
    // Starts as true so that the check below fails if the handler is never run.
    bool windowShownAtTheError = true;
    // The handler is set through this callback because the list is read while the window is being
    // constructed; setting it afterwards would miss the error.
    RunningWindow window(WithAboutBox, [&](RecordingMessages &messages) {
        messages.onError = [&](const QString &) {
            windowShownAtTheError = false;
            for (QWidget *widget : QApplication::topLevelWidgets())
                windowShownAtTheError |= widget->isVisible();
        };
    });
    QCOMPARE(window.messages.errors, QStringList { "Cannot open file .\\data\\masterlist.tvx" });
    QVERIFY(!windowShownAtTheError);
    window.messages.onError = nullptr;
    const QStringList enabledAfterStart
        = EntryControls + QStringList { "ButtonCopyPhoneNum", "ButtonClear" };
    // Save is asked about but not expected, so the comparison also proves that it is disabled
    // after this start.
    QCOMPARE(enabled(window, enabledAfterStart + QStringList { "ButtonSave" }), enabledAfterStart);

    window.click("ButtonNew");
    window.type("EditFirstName", "A");
    window.type("EditLastName", "B");
    window.click("ButtonSave");
    window.click("ButtonSave");
    // The first message is from the start. Two identical errors after it show that a failed save
    // leaves Save usable and the typed names unchanged.
    QCOMPARE(window.messages.errors.mid(1), QStringList(2, "Cannot create file .\\Data\\B-A.dat"));
    QCOMPARE(folder.listing(), QList<QByteArray>());

    QDir().mkdir("Data");
    // Nothing is typed again: the same entry is now saved, and a master list that did not exist is
    // created.
    window.click("ButtonSave");
    QCOMPARE(window.messages.errors.size(), 3);
    QCOMPARE(WorkingFolder::read("Data/masterlist.tvx"), QByteArray("B-A\r\n"));
    QCOMPARE(window.names(), QStringList { "B-A" });
    QCOMPARE(enabledControls(window), BrowsingEnabled);
}

void MainWindowTest::enabledStatesFollowTheWorkflow()
{
    WorkingFolder folder;
    writeDirectory();
    RunningWindow window(WithAboutBox);
    window.click("ButtonNew");
    QCOMPARE(enabledControls(window), EditingEnabled);
    window.click("ButtonSave");
    QCOMPARE(enabledControls(window), BrowsingEnabled);
    window.click("ButtonEdit");
    QCOMPARE(enabledControls(window), EditingEnabled);

    // A save that fails leaves the name list enabled and New Entry, Edit and Exit disabled.
    window.edit("EditLastName")->setText("a/b");
    // With no first name the entry is called a/b-, and the slash makes the path lead into Data/a,
    // a folder that does not exist.
    window.click("ButtonSave");
    QCOMPARE(window.messages.errors, QStringList { "Cannot create file .\\Data\\a/b-.dat" });
    QCOMPARE(enabledControls(window), EditingEnabled + QStringList { "ListBoxNames" });
    window.edit("EditLastName")->setText("Baker");
    window.click("ButtonSave");
    QCOMPARE(window.messages.errors.size(), 1);
    QCOMPARE(enabledControls(window), BrowsingEnabled);
    QVERIFY(WorkingFolder::exists("Data/Baker-.dat"));
}

void MainWindowTest::tabFollowsTheTabOrder()
{
    WorkingFolder folder;
    writeDirectory();
    RunningWindow window(WithAboutBox);
    // The key goes to whichever widget has the focus, so each press carries on from where the
    // previous one landed.
    auto tabCycle = [&](int presses) {
        QStringList order;
        for (int i = 0; i < presses; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order.append(QApplication::focusWidget()->objectName());
        }
        return order;
    };
    // Five presses go once round from Exit and back. Disabled controls are passed over, and so is
    // ListBoxNames, although it is enabled while browsing.
    QCOMPARE(tabCycle(5),
        (QStringList { "ButtonAbout", "ButtonNew", "ButtonEdit", "BitBtnPrint", "ButtonExit" }));
    window.click("ButtonNew");
    window.edit("EditFirstName")->setFocus();
    // Eleven entry controls and five enabled buttons make 16 stops. Tab has to leave MemoNotes
    // too, rather than put a tab character into the notes.
    QCOMPARE(tabCycle(16),
        (QStringList { "EditLastName", "EditAddressLine1", "EditAddressLine2", "EditCity",
            "EditState", "EditZip", "EditPhone", "EditFax", "EditEmail", "MemoNotes", "ButtonAbout",
            "ButtonClear", "ButtonSave", "ButtonCopyPhoneNum", "BitBtnPrint", "EditFirstName" }));
}

void MainWindowTest::savesANewEntry()
{
    WorkingFolder folder;
    writeDirectory();
    RunningWindow window(WithAboutBox);
    window.clickName(0);
    window.click("ButtonNew");
    QCOMPARE(fieldTexts(window), QStringList(11));
    window.type("EditFirstName", "Bob");
    window.type("EditLastName", "Baker");
    window.type("EditPhone", "555 0300");
    QTest::keyClicks(window.notes(), "First line");
    // Return starts a second line of notes, which becomes a line of its own in the file.
    QTest::keyClick(window.notes(), Qt::Key_Return);
    QTest::keyClicks(window.notes(), "Second");
    window.click("ButtonSave");

    QCOMPARE(window.messages.errors, QStringList());
    QCOMPARE(WorkingFolder::read("Data/Baker-Bob.dat"),
        entryBytes(
            { "Bob", "Baker", "", "", "", "", "", "555 0300", "", "", "First line", "Second" }));
    // Written in sorted order, though the file held Smith-John first; the save rewrites the whole
    // list rather than adding a line.
    QCOMPARE(WorkingFolder::read("Data/masterlist.tvx"),
        QByteArray("Adams-Jane\r\nBaker-Bob\r\nSmith-John\r\n"));
    QCOMPARE(window.names(), (QStringList { "Adams-Jane", "Baker-Bob", "Smith-John" }));
    // The refill drops the selection, but the fields keep showing what was saved.
    QCOMPARE(window.selectedRow(), -1);
    QCOMPARE(fieldTexts(window),
        (QStringList {
            "Bob", "Baker", "", "", "", "", "", "555 0300", "", "", "First line\nSecond" }));
    QCOMPARE(enabledControls(window), BrowsingEnabled);
}

// The name is last name, hyphen, first name, so two empty names give a lone hyphen.
void MainWindowTest::savesAnAllEmptyEntryAsAHyphen()
{
    WorkingFolder folder;
    WorkingFolder::write("Data/masterlist.tvx", "");
    RunningWindow window(WithAboutBox);
    window.click("ButtonNew");
    window.click("ButtonSave");
    // Eleven line endings: ten empty fields and one empty line of notes.
    QCOMPARE(WorkingFolder::read("Data/-.dat"), QByteArray("\r\n").repeated(11));
    QCOMPARE(WorkingFolder::read("Data/masterlist.tvx"), QByteArray("-\r\n"));
    QCOMPARE(window.names(), QStringList { "-" });
}

// The bytes must survive being read into the controls and written back. Some literals are split
// after \xDF because the e that follows is a hex digit and would be taken into the escape.
void MainWindowTest::editWithoutChangesRewritesIdenticalBytes()
{
    WorkingFolder folder;
    // Windows-1252 bytes, a field longer than a line edit holds by default, and notes with a
    // blank line, a no-break space and a tab.
    const QByteArray muller = entryBytes({ "Hans", "M\xFCller",
        "Stra\xDF"
        "e 1",
        "", "K\xF6ln", "", "", "", "", QByteArray(40000, 'm'),
        "Gr\xFC\xDF"
        "e",
        "", "\xC2\xA0nbsp\ttab" });
    WorkingFolder::write("Data/M\xFCller-Hans.dat", muller);
    WorkingFolder::write("Data/Smith-John.dat", SmithJohn);
    // Already in sorted order, so rewriting the list can leave it byte for byte the same.
    const QByteArray list = "M\xFCller-Hans\r\nSmith-John\r\n";
    WorkingFolder::write("Data/masterlist.tvx", list);
    RunningWindow window(WithAboutBox);
    // The row numbers stay right because a save under an unchanged name adds no second line to the
    // list.
    for (int row : { 0, 1 }) {
        window.clickName(row);
        window.click("ButtonEdit");
        window.click("ButtonSave");
    }
    QCOMPARE(window.messages.errors, QStringList());
    QCOMPARE(WorkingFolder::read("Data/M\xFCller-Hans.dat"), muller);
    QCOMPARE(WorkingFolder::read("Data/Smith-John.dat"), SmithJohn);
    QCOMPARE(WorkingFolder::read("Data/masterlist.tvx"), list);
    QCOMPARE(folder.listing(),
        (QList<QByteArray> {
            "Data", "Data/M\xFCller-Hans.dat", "Data/Smith-John.dat", "Data/masterlist.tvx" }));
    QCOMPARE(window.selectedRow(), -1);
}

// Save goes by the names now in the fields, so a changed first name makes a second entry instead
// of moving the first.
void MainWindowTest::renamingDuringEditKeepsTheOldEntry()
{
    WorkingFolder folder;
    writeDirectory();
    RunningWindow window(WithAboutBox);
    window.clickName(1);
    window.click("ButtonEdit");
    window.edit("EditFirstName")->setText("Johnny");
    window.click("ButtonSave");
    QCOMPARE(window.names(), (QStringList { "Adams-Jane", "Smith-John", "Smith-Johnny" }));
    QCOMPARE(WorkingFolder::read("Data/Smith-John.dat"), SmithJohn);
    QVERIFY(WorkingFolder::read("Data/Smith-Johnny.dat").startsWith("Johnny\r\nSmith\r\n"));
}

void MainWindowTest::showsEntriesByClickAndArrowKeys()
{
    WorkingFolder folder;
    writeDirectory();
    RunningWindow window(WithAboutBox);
    window.clickName(1);
    QCOMPARE(fieldTexts(window),
        (QStringList { "John", "Smith", "", "", "", "", "", "555 0100", "", "",
            "Met at the fair\nCall in May" }));
    // An arrow key moves the selection and must load the entry just as a click does.
    QTest::keyClick(window.list(), Qt::Key_Up);
    QCOMPARE(fieldTexts(window)[0], QString("Jane"));
    QCOMPARE(fieldTexts(window)[4], QString("Boston"));
    QCOMPARE(fieldTexts(window)[10], QString());
    QTest::keyClick(window.list(), Qt::Key_Down);
    QCOMPARE(fieldTexts(window)[0], QString("John"));
    QCOMPARE(window.messages.errors, QStringList());
    QCOMPARE(enabledControls(window), BrowsingEnabled);
}

void MainWindowTest::startsWithANameShown()
{
    WorkingFolder folder;
    writeDirectory();
    WorkingFolder::write("Data/masterlist.tvx", "Smith-John\r\nAdams-Jane\r\nGone-Away\r\n");
    RunningWindow window(WithAboutBox);
    // As a click would: the name selected, its fields shown, the window browsing.
    window.form.showAsClicked(QStringLiteral("Smith-John"));
    QCOMPARE(window.selectedRow(), 2);
    QCOMPARE(fieldTexts(window),
        (QStringList { "John", "Smith", "", "", "", "", "", "555 0100", "", "",
            "Met at the fair\nCall in May" }));
    QCOMPARE(enabledControls(window), BrowsingEnabled);
    // Another spelling of the same contact is that contact.
    window.form.showAsClicked(QStringLiteral("ADAMS-jane"));
    QCOMPARE(window.selectedRow(), 0);
    QCOMPARE(fieldTexts(window)[0], QString("Jane"));
    // A name not listed, or a path, changes nothing.
    for (const QString &name :
        { QStringLiteral("Nobody-Here"), QStringLiteral("..\\Data\\Adams-Jane"), QString() }) {
        // The path form would lead back to a real file, Data/Adams-Jane.dat, so a match against
        // the listed names has to decide, not whether a file opens.
        window.form.showAsClicked(name);
        QCOMPARE(window.selectedRow(), 0);
        QCOMPARE(fieldTexts(window)[0], QString("Jane"));
    }
    QCOMPARE(window.messages.errors, QStringList());
    // A listed name whose file is gone: the click's own error report, once.
    window.form.showAsClicked(QStringLiteral("Gone-Away"));
    QCOMPARE(window.messages.errors, QStringList { "Cannot open file .\\Data\\Gone-Away.dat" });
    // While editing, the name list is closed to clicks, and to this.
    window.button("ButtonNew")->click();
    window.form.showAsClicked(QStringLiteral("Smith-John"));
    // Smith-John is listed and has a file, so it is the editing state that holds this call back.
    QCOMPARE(fieldTexts(window), QStringList(11));
    QCOMPARE(enabledControls(window), EditingEnabled);
}

void MainWindowTest::showingAMissingOrShortFile()
{
    WorkingFolder folder;
    writeDirectory();
    WorkingFolder::write(
        "Data/masterlist.tvx", "Smith-John\r\nAdams-Jane\r\nGone-Away\r\nShort-Ten\r\n");
    WorkingFolder::write("Data/Short-Ten.dat",
        entryBytes({ "Ten", "Short", "a1", "a2", "c", "s", "z", "p", "f", "e" }));
    RunningWindow window(WithAboutBox);
    QCOMPARE(
        window.names(), (QStringList { "Adams-Jane", "Gone-Away", "Short-Ten", "Smith-John" }));
    window.clickName(3);
    const QStringList smith = fieldTexts(window);

    window.clickName(1);
    QCOMPARE(window.messages.errors, QStringList { "Cannot open file .\\Data\\Gone-Away.dat" });
    // The file is opened before a field is changed, so a failed open leaves Smith-John's texts on
    // show.
    QCOMPARE(fieldTexts(window), smith);

    window.clickName(2);
    // Short-Ten has ten lines, indexes 0 to 9. The ten fields are filled before index 10, the
    // first line of notes, is found missing, so the notes are still Smith-John's.
    QCOMPARE(window.messages.errors.last(), QString("List index out of bounds (10)"));
    QCOMPARE(fieldTexts(window),
        (QStringList { "Ten", "Short", "a1", "a2", "c", "s", "z", "p", "f", "e", smith[10] }));
}

void MainWindowTest::deletesWithDeleteAndShiftDelete_data()
{
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::newRow("Delete") << Qt::KeyboardModifiers();
    QTest::newRow("Shift+Delete") << Qt::KeyboardModifiers(Qt::ShiftModifier);
    QTest::newRow("Ctrl+Delete") << Qt::KeyboardModifiers(Qt::ControlModifier);
}

void MainWindowTest::deletesWithDeleteAndShiftDelete()
{
    QFETCH(Qt::KeyboardModifiers, modifiers);
    WorkingFolder folder;
    writeDirectory();
    RunningWindow window(WithAboutBox);
    window.clickName(1);
    // Recorded inside the message handler, since the state at that moment is gone once the
    // deletion finishes: the entry controls are enabled and empty while the message is up, and
    // disabled afterwards.
    QStringList enabledDuringMessage;
    QStringList textsDuringMessage;
    bool fileGoneDuringMessage = false;
    window.messages.onInformational = [&](const QString &) {
        enabledDuringMessage = enabled(window, EntryControls);
        textsDuringMessage = fieldTexts(window);
        fileGoneDuringMessage = !WorkingFolder::exists("Data/Smith-John.dat");
    };
    QTest::keyClick(window.list(), Qt::Key_Delete, modifiers);

    QCOMPARE(window.messages.errors, QStringList());
    QCOMPARE(window.messages.messages, QStringList { "Smith-John has been deleted." });
    QCOMPARE(enabledDuringMessage, EntryControls);
    QCOMPARE(textsDuringMessage, QStringList(11));
    QVERIFY(fileGoneDuringMessage);
    QCOMPARE(WorkingFolder::read("Data/masterlist.tvx"), QByteArray("Adams-Jane\r\n"));
    QCOMPARE(window.names(), QStringList { "Adams-Jane" });
    QCOMPARE(window.selectedRow(), -1);
    QCOMPARE(fieldTexts(window), QStringList(11));
    QCOMPARE(enabledControls(window), BrowsingEnabled);
    QCOMPARE(folder.listing(),
        (QList<QByteArray> { "Data", "Data/Adams-Jane.dat", "Data/masterlist.tvx" }));
}

void MainWindowTest::deletingTheLastEntryAndAGoneFile()
{
    WorkingFolder folder;
    WorkingFolder::write("Data/masterlist.tvx", "Gone-Away\r\n");
    RunningWindow window(WithAboutBox);
    window.clickName(0);
    QCOMPARE(window.messages.errors, QStringList { "Cannot open file .\\Data\\Gone-Away.dat" });
    QTest::keyClick(window.list(), Qt::Key_Delete);
    QCOMPARE(window.messages.messages, QStringList { "Gone-Away has been deleted." });
    // Still the one error from the click: deleting an entry whose file is gone adds none.
    QCOMPARE(window.messages.errors.size(), 1);
    QCOMPARE(WorkingFolder::read("Data/masterlist.tvx"), QByteArray());
    QVERIFY(WorkingFolder::exists("Data/masterlist.tvx"));
    QCOMPARE(window.names(), QStringList());
}

void MainWindowTest::deletionWhoseMasterListCannotBeWritten()
{
    WorkingFolder folder;
    writeDirectory();
    const QByteArray before = WorkingFolder::read("Data/masterlist.tvx");
    // Read-only still lets the window start and read the list; it is the write made by the
    // deletion that fails.
    QFile::setPermissions(QStringLiteral("Data/masterlist.tvx"), QFileDevice::ReadOwner);
    RunningWindow window(WithAboutBox);
    window.clickName(1);
    QTest::keyClick(window.list(), Qt::Key_Delete);
    QCOMPARE(window.messages.errors, QStringList { "Cannot create file .\\Data\\masterlist.tvx" });
    // The entry file goes first, so the disk is left with a list that still names Smith-John but
    // no file for it.
    QCOMPARE(WorkingFolder::read("Data/masterlist.tvx"), before);
    QVERIFY(!WorkingFolder::exists("Data/Smith-John.dat"));
    // The list shows what the window holds: the deleted name is gone from it as from memory.
    QCOMPARE(window.names(), QStringList { "Adams-Jane" });

    // The next successful write carries the deletion.
    QFile::setPermissions(
        QStringLiteral("Data/masterlist.tvx"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    window.click("ButtonNew");
    window.type("EditFirstName", "Ann");
    window.type("EditLastName", "Lee");
    window.click("ButtonSave");
    QCOMPARE(WorkingFolder::read("Data/masterlist.tvx"), QByteArray("Adams-Jane\r\nLee-Ann\r\n"));
    QCOMPARE(window.names(), (QStringList { "Adams-Jane", "Lee-Ann" }));
}

void MainWindowTest::deleteWithoutSelection()
{
    WorkingFolder folder;
    writeDirectory();
    RunningWindow window(WithAboutBox);
    window.clickName(0);
    window.click("ButtonEdit");
    // Saving clears the selection while the fields still hold Adams-Jane, so Delete is pressed
    // with row -1.
    window.click("ButtonSave");
    QCOMPARE(window.selectedRow(), -1);
    window.list()->setFocus();
    QTest::keyClick(window.list(), Qt::Key_Delete);
    // The error comes from looking up the name at -1, before a file or the list is touched, but
    // after the fields were cleared and enabled.
    QCOMPARE(window.messages.errors, QStringList { "List index out of bounds (-1)" });
    QCOMPARE(window.messages.messages, QStringList());
    QCOMPARE(
        WorkingFolder::read("Data/masterlist.tvx"), QByteArray("Adams-Jane\r\nSmith-John\r\n"));
    QVERIFY(WorkingFolder::exists("Data/Adams-Jane.dat"));
    // The entry controls stay enabled and empty until the next save or deletion.
    QCOMPARE(enabled(window, EntryControls), EntryControls);
    QCOMPARE(fieldTexts(window), QStringList(11));
}

void MainWindowTest::sameAsPhoneAndClearAll()
{
    WorkingFolder folder;
    writeDirectory();
    RunningWindow window(WithAboutBox);
    window.clickName(1);
    window.click("ButtonEdit");
    window.click("ButtonCopyPhoneNum");
    QCOMPARE(window.edit("EditFax")->text(), QString("555 0100"));
    // An empty phone is copied as well, wiping the fax number from the first copy.
    window.edit("EditPhone")->clear();
    window.click("ButtonCopyPhoneNum");
    QCOMPARE(window.edit("EditFax")->text(), QString());
    window.click("ButtonClear");
    QCOMPARE(fieldTexts(window), QStringList(11));
    QCOMPARE(enabledControls(window), EditingEnabled);
}

void MainWindowTest::closingWhileEditingWritesNothing()
{
    WorkingFolder folder;
    writeDirectory();
    const QList<QByteArray> before = folder.listing();
    {
        // The inner block destroys the window before the disk is checked, so a write on closing or
        // destruction would be caught too.
        RunningWindow window(WithAboutBox);
        window.clickName(1);
        window.click("ButtonEdit");
        window.type("EditCity", "Springfield");
        window.form.close();
    }
    QCOMPARE(folder.listing(), before);
    QCOMPARE(WorkingFolder::read("Data/Smith-John.dat"), SmithJohn);
    // Still in the unsorted order it was written in: neither loading nor closing rewrites the
    // list.
    QCOMPARE(
        WorkingFolder::read("Data/masterlist.tvx"), QByteArray("Smith-John\r\nAdams-Jane\r\n"));
}

void MainWindowTest::refillingRunsNoSelectionHandler()
{
    WorkingFolder folder;
    writeDirectory();
    RunningWindow window(WithAboutBox);
    window.clickName(1);
    // Gone files would report an error if the refills after Save and Delete showed an entry.
    QFile::remove("Data/Adams-Jane.dat");
    // Smith-John is saved here. Refilling must not select row 0, whose file has just been removed.
    window.click("ButtonEdit");
    window.click("ButtonSave");
    // Row 1 is still Smith-John, because Adams-Jane stays listed without its file.
    window.clickName(1);
    QTest::keyClick(window.list(), Qt::Key_Delete);
    QCOMPARE(window.messages.errors, QStringList());
    QCOMPARE(window.names(), QStringList { "Adams-Jane" });
}

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
