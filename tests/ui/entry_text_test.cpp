// The entry controls between the file and the user: Edit then Save gives back every byte a file
// holds, an input method's commit follows the line-break rules, and texts set by the program
// start the controls' undo history afresh.
#include "Unit1.h"
#include "byte_text.h"
#include "file_system.h"
#include "notes_box.h"
#include "recording_messages.h"
#include "running_window.h"
#include "window_font.h"
#include "window_resources.h"
#include "window_test.h"
#include "working_folder.h"

#include <QAbstractItemView>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

namespace {

// The main window shown and active, as the user finds it.
const WindowOptions Active { .shown = Shown::Active, .aboutBox = false };

// Sent as the keystroke a user makes, so that the control's own key handling takes part.
void undo(QWidget *control)
{
    control->setFocus();
    QTest::keyClick(control, Qt::Key_Z, Qt::ControlModifier);
}

// An entry file whose notes are `notes` and whose address line 1 is `field`.
QByteArray entryWith(const QByteArray &field, const QByteArray &notes)
{
    // The notes are appended raw after the ten fields, so they can hold line breaks and invalid
    // bytes of their own; the last CR LF ends the file.
    return entryBytes({ "X", "Name", field, "", "", "", "", "", "", "" }) + notes + "\r\n";
}

// The file name and the list's line are both Name-X, so the bytes must begin with the lines X and
// Name, first name before last name.
void writeOneEntry(const QByteArray &bytes)
{
    WorkingFolder::write("Data/Name-X.dat", bytes);
    WorkingFolder::write("Data/masterlist.tvx", "Name-X\r\n");
}

} // namespace

class EntryTextTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void editAndSaveGiveBackTheFile_data();
    void editAndSaveGiveBackTheFile();
    void userLineBreaksBesideKeptCharacters();
    void inputMethodCommitsAndKeys_data();
    void inputMethodCommitsAndKeys();
    void textsSetByTheProgramStartUndoAfresh();
};

void EntryTextTest::initTestCase()
{
    loadWindowResources();
    substituteFontFaces();
}

// The paragraphs column is one more than the number of CR LF, U+2029, U+FDD0 and U+FDD1 breaks in
// the notes. U+2028 and U+0085 start no paragraph and stay inside theirs.
void EntryTextTest::editAndSaveGiveBackTheFile_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QByteArray>("notes");
    QTest::addColumn<int>("paragraphs");
    QTest::newRow("line separator")
        << QByteArray("a\xE2\x80\xA8z") << QByteArray("a\xE2\x80\xA8z") << 1;
    QTest::newRow("paragraph separator")
        << QByteArray("a\xE2\x80\xA9z") << QByteArray("a\xE2\x80\xA9z") << 2;
    QTest::newRow("next line") << QByteArray("a\xC2\x85z") << QByteArray("a\xC2\x85z") << 1;
    QTest::newRow("noncharacters U+FDD0, U+FDD1")
        << QByteArray("\xEF\xB7\x90\xEF\xB7\x91") << QByteArray("a\xEF\xB7\x90z\xEF\xB7\x91") << 3;
    QTest::newRow("byte-order mark inside")
        << QByteArray("a\xEF\xBB\xBFz") << QByteArray("\xEF\xBB\xBFz") << 1;
    QTest::newRow("tab, no-break space, soft hyphen")
        << QByteArray("\t\xC2\xA0\xC2\xAD") << QByteArray("\t\xC2\xA0\xC2\xAD\t") << 1;
    // The high bytes here are not valid UTF-8: stray single bytes, an overlong form and an encoded
    // surrogate. The CR LF between them still counts as a break, hence two paragraphs.
    QTest::newRow("invalid bytes")
        << QByteArray("M\xFCller \x80\xFF") << QByteArray("\xC0\xAF\r\n\xED\xA0\x80\xFE") << 2;
    // The literal is split because the e would otherwise be read as another hex digit of the
    // escape before it.
    QTest::newRow("astral and combining") << QByteArray("\xF0\x9D\x84\x9E"
                                                        "e\xCC\x81")
                                          << QByteArray("\xF0\x9F\x98\x80") << 1;
    QTest::newRow("object replacement, replacement, U+FFFF, control characters")
        << QByteArray("\xEF\xBF\xBC\xEF\xBF\xBD\xEF\xBF\xBF\x01\x1F")
        << QByteArray("\xEF\xBF\xBC\xEF\xBF\xBD\xEF\xBF\xBF\x01\x1B\x7F") << 1;
    // Seven breaks make eight paragraphs: U+2029 twice, CR LF, U+FDD1, CR LF twice, and the U+2029
    // after z. The empty ones count, at both ends too.
    QTest::newRow("separators in a row and at the ends")
        << QByteArray()
        << QByteArray("\xE2\x80\xA9\xE2\x80\xA9\r\n\xEF\xB7\x91\r\n\r\nz\xE2\x80\xA9") << 8;
    // Two CR LF make three paragraphs: a, one holding just U+2028, and an empty last one.
    QTest::newRow("notes ending in a line break")
        << QByteArray() << QByteArray("a\r\n\xE2\x80\xA8\r\n") << 3;
    QTest::newRow("empty notes") << QByteArray() << QByteArray() << 1;
}

// The loaded texts are compared with the decoded bytes before Edit, so a character changed on
// loading shows up apart from one changed on saving.
void EntryTextTest::editAndSaveGiveBackTheFile()
{
    QFETCH(QByteArray, field);
    QFETCH(QByteArray, notes);
    WorkingFolder folder;
    const QByteArray file = entryWith(field, notes);
    writeOneEntry(file);
    RunningWindow window(Active);
    window.clickName(0);
    QCOMPARE(window.edit("EditAddressLine1")->text(), textFromBytes(field));
    QCOMPARE(window.notes()->notes(), textFromBytes(notes));
    QTEST(window.notes()->document()->blockCount(), "paragraphs");
    window.click("ButtonEdit");
    window.click("ButtonSave");
    QCOMPARE(window.messages.errors, QStringList());
    QCOMPARE(WorkingFolder::read("Data/Name-X.dat"), file);
}

void EntryTextTest::userLineBreaksBesideKeptCharacters()
{
    WorkingFolder folder;
    writeOneEntry(entryWith("",
        "a\xE2\x80\xA9"
        "b\xE2\x80\xA8"
        "c"));
    RunningWindow window(Active);
    window.clickName(0);
    window.click("ButtonEdit");
    NotesBox *notes = window.notes();
    notes->setFocus();
    notes->moveCursor(QTextCursor::End);
    // A new paragraph started inside one that stands for U+2029 is a plain one.
    for (Qt::KeyboardModifiers modifiers : { Qt::KeyboardModifiers(),
             Qt::KeyboardModifiers(Qt::ShiftModifier), Qt::KeyboardModifiers(Qt::ControlModifier),
             Qt::KeyboardModifiers(Qt::KeypadModifier) }) {
        // A plain QPlainTextEdit inserts U+2028 for Shift+Return. Here each of the four variants
        // has to give a CR LF, so the file ends in four lines of d.
        QTest::keyClick(notes, Qt::Key_Return, modifiers);
        QTest::keyClicks(notes, "d");
    }
    notes->moveCursor(QTextCursor::Start);
    QTest::keyClick(notes, Qt::Key_End);
    // Enter after a puts an empty paragraph in front of b. The new break is stored as CR LF while
    // b keeps its own U+2029, so the file has the two side by side.
    QTest::keyClick(notes, Qt::Key_Enter);
    window.click("ButtonSave");
    QCOMPARE(WorkingFolder::read("Data/Name-X.dat"),
        entryWith("",
            "a\r\n\xE2\x80\xA9"
            "b\xE2\x80\xA8"
            "c\r\nd\r\nd\r\nd\r\nd"));
}

// A field keeps what stands before the first CR or LF, the notes turn each break into CR LF, and
// both drop NUL.
void EntryTextTest::inputMethodCommitsAndKeys_data()
{
    QTest::addColumn<bool>("asKey");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("commit");
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("field, LF") << false << "EditAddressLine1"
                               << "12 Main St\nApt 4" << QByteArray("12 Main St");
    QTest::newRow("field, CR LF") << false << "EditPhone"
                                  << "555 0100\r\n555 0199" << QByteArray("555 0100");
    // The length is passed because fromLatin1 would otherwise stop at the NUL.
    QTest::newRow("field, NUL") << false << "EditEmail" << QString::fromLatin1("a\0@b", 4)
                                << QByteArray("a@b");
    QTest::newRow("field, line separator stays")
        << false << "EditCity" << QString::fromUtf16(u"a\u2028b")
        << QByteArray("a\xE2\x80\xA8"
                      "b");
    // CR LF counts as one break, so five breaks make six lines. Unlike those loaded from a file,
    // U+2028 and U+2029 entered by the user become CR LF.
    QTest::newRow("notes, every kind of break")
        << false << "MemoNotes" << QString::fromUtf16(u"a\nb\r\nc\rd\u2028e\u2029f")
        << QByteArray("a\r\nb\r\nc\r\nd\r\ne\r\nf");
    QTest::newRow("notes, NUL") << false << "MemoNotes" << QString::fromLatin1("a\0b", 3)
                                << QByteArray("ab");
    // Keys whose text is a character outside the keyboard map, as the X11 keysym U+2028 gives.
    QTest::newRow("key, field") << true << "EditCity" << QString(QChar::LineSeparator)
                                << QByteArray("\xE2\x80\xA8");
    QTest::newRow("key, notes") << true << "MemoNotes" << QString::fromUtf16(u"a\u2028b\u2029c")
                                << QByteArray("a\r\nb\r\nc");
}

void EntryTextTest::inputMethodCommitsAndKeys()
{
    QFETCH(bool, asKey);
    QFETCH(QString, control);
    QFETCH(QString, commit);
    QFETCH(QByteArray, stored);
    WorkingFolder folder;
    WorkingFolder::write("Data/masterlist.tvx", "");
    RunningWindow window(Active);
    window.click("ButtonNew");
    QWidget *target = child(window.form, control.toLatin1());
    target->setFocus();
    if (asKey) {
        // One key press for each character, with Key_unknown, so the control has only the event's
        // text to go by.
        for (const QChar c : commit) {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(target, &key);
        }
    } else {
        // A composition is under way before the commit, as with a real input method; the commit
        // replaces it, and its text must not reach the file.
        QInputMethodEvent preedit(QStringLiteral("pre"), {});
        QApplication::sendEvent(target, &preedit);
        QInputMethodEvent event;
        event.setCommitString(commit);
        QApplication::sendEvent(target, &event);
    }
    window.click("ButtonSave");
    // Neither name is filled in, so only the dash that joins last and first name is left of the
    // file name.
    const QByteArray file = WorkingFolder::read("Data/-.dat");
    const QList<QByteArray> lines = file.split('\n');
    // Notes are checked through the whole file. A field is looked for as one complete line, with
    // the CR that splitting at LF leaves on it.
    if (control == "MemoNotes")
        QCOMPARE(file, entryBytes({ "", "", "", "", "", "", "", "", "", "" }) + stored + "\r\n");
    else
        QVERIFY2(lines.contains(stored + '\r'), file.constData());
    // Ten fields, one line of notes and the empty piece after the last LF make 12; notes with five
    // breaks make 17. For a field, the count shows that the part cut off did not become a line of
    // its own.
    QCOMPARE(lines.size(), control == "MemoNotes" ? 12 + stored.count('\n') : 12);
}

void EntryTextTest::textsSetByTheProgramStartUndoAfresh()
{
    WorkingFolder folder;
    writeOneEntry(entryBytes({ "X", "Name", "1 Elm St", "", "", "", "", "555 0100", "", "", "n" }));
    RunningWindow window(Active);
    QLineEdit *address = window.edit("EditAddressLine1");
    window.clickName(0);
    window.click("ButtonEdit");
    // If loading the entry were a step in the history, this would bring back the texts from before
    // it.
    undo(address);
    undo(window.notes());
    QCOMPARE(address->text(), QString("1 Elm St"));
    QCOMPARE(window.notes()->notes(), QString("n"));
    // The user's own typing must still be undoable: the x goes, and undo stops at the loaded text.
    QTest::keyClicks(address, "x");
    undo(address);
    QCOMPARE(address->text(), QString("1 Elm St"));

    // The copied number is text set by the program too, so undo must not empty the fax field
    // again.
    window.click("ButtonCopyPhoneNum");
    undo(window.edit("EditFax"));
    QCOMPARE(window.edit("EditFax")->text(), QString("555 0100"));

    window.click("ButtonClear");
    undo(address);
    undo(window.notes());
    QCOMPARE(address->text(), QString());
    QCOMPARE(window.notes()->notes(), QString());

    window.click("ButtonSave");
    window.clickName(0);
    // New replaces the texts of the entry just shown, and undo must not bring those back into the
    // new one.
    window.click("ButtonNew");
    undo(address);
    undo(window.notes());
    QCOMPARE(address->text(), QString());
    QCOMPARE(window.notes()->notes(), QString());
}

QTEST_MAIN(EntryTextTest)
#include "entry_text_test.moc"
