/*
 * Drives a running window over master lists and entry files that are huge, malformed or name paths
 * outside Data. Each test writes its files through a WorkingFolder, then builds the window, which
 * reads the list, and compares rows, recorded messages and the bytes left on disk. The folder
 * object has to exist before the window does, since the files are found by relative path.
 */
#include "running_window.h"
#include "window_font.h"
#include "window_resources.h"
#include "window_test.h"
#include "working_folder.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

using Window = RunningWindow;

// Qt Test runs the private slots in the order of declaration. The tests share no members, so one
// can be moved or removed alone.
class HostileFilesTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void aTenMegabyteLine();
    void aMillionLines();
    void nulBytesAndInvalidUtf8();
    void namesThatPointOutsideData_data();
    void namesThatPointOutsideData();
    void aHundredMegabyteEntryFile();
};

void HostileFilesTest::initTestCase()
{
    loadWindowResources();
    substituteFontFaces();
}

void HostileFilesTest::aTenMegabyteLine()
{
    WorkingFolder folder;
    const QByteArray name(10 * 1024 * 1024, 'x');
    WorkingFolder::write("Data/masterlist.tvx", name + "\r\n");
    Window window;
    QCOMPARE(window.messages.errors, QStringList());
    QCOMPARE(window.rows(), 1);
    // The item shows 4095 characters; the name stays whole.
    QCOMPARE(window.itemText(0), QString(4095, 'x'));

    // No entry file was written, so the click fails, and the error shows that the lookup used the
    // name in full, not the shortened item text.
    window.clickName(0);
    QCOMPARE(window.messages.errors.size(), 1);
    QCOMPARE(window.messages.errors[0], "Cannot open file .\\Data\\" + QString(name) + ".dat");

    // Deleting works although there is no entry file; the emptied list stays as a zero-byte file.
    window.deleteSelected();
    QCOMPARE(window.messages.messages.size(), 1);
    QCOMPARE(window.messages.messages[0], QString(name) + " has been deleted.");
    QCOMPARE(WorkingFolder::read("Data/masterlist.tvx"), QByteArray());
    QCOMPARE(folder.listing(), (QList<QByteArray> { "Data", "Data/masterlist.tvx" }));
}

void HostileFilesTest::aMillionLines()
{
    WorkingFolder folder;
    QByteArray file;
    file.reserve(16 * 1000000);
    // Written in descending order, so the window has to sort: the line written last must become
    // row 0. Padding to seven digits makes text order match number order.
    for (int i = 999999; i >= 0; --i)
        file += "Name" + QByteArray::number(i).rightJustified(7, '0') + "-X\r\n";
    WorkingFolder::write("Data/masterlist.tvx", file);
    Window window;
    QCOMPARE(window.rows(), 1000000);
    QCOMPARE(window.itemText(0), QString("Name0000000-X"));
    QCOMPARE(window.itemText(999999), QString("Name0999999-X"));

    window.click("ButtonNew");
    child<QLineEdit>(window.form, "EditLastName")->setText("Name0500000");
    child<QLineEdit>(window.form, "EditFirstName")->setText("Y");
    window.click("ButtonSave");
    QCOMPARE(window.messages.errors, QStringList());
    QCOMPARE(window.rows(), 1000001);
    // Name0500000-X is at row 500000 and -Y sorts just after it. The file grows by 15 bytes: 13
    // for the name and 2 for the line ending.
    QCOMPARE(window.itemText(500001), QString("Name0500000-Y"));
    const QByteArray saved = WorkingFolder::read("Data/masterlist.tvx");
    QCOMPARE(saved.size(), file.size() + 15);
    QVERIFY(saved.startsWith("Name0000000-X\r\nName0000001-X\r\n"));
}

void HostileFilesTest::nulBytesAndInvalidUtf8()
{
    WorkingFolder folder;
    // The length is given because a QByteArray built from a bare pointer would end at the NUL.
    WorkingFolder::write(
        "Data/masterlist.tvx", QByteArray("b\xFF\xFE-x\r\na\xC0\xAF-y\r\nc\0hidden\r\n", 21));
    WorkingFolder::write("Data/a\xC0\xAF-y.dat",
        entryBytes({ "y", "a\xC0\xAF", "", "", "", "", "", "", "", "", "\xED\xA0\x80" }));
    Window window;
    QCOMPARE(window.rows(), 3);
    QCOMPARE(window.itemText(2), QString("c"));
    window.clickName(0);
    QCOMPARE(window.messages.errors, QStringList());
    // The bytes a, C0 and AF come up as three characters, and saving must turn them back into the
    // same three bytes.
    QCOMPARE(child<QLineEdit>(window.form, "EditLastName")->text().size(), 3);
    window.click("ButtonEdit");
    window.click("ButtonSave");
    QCOMPARE(window.messages.errors, QStringList());
    QCOMPARE(WorkingFolder::read("Data/a\xC0\xAF-y.dat"),
        entryBytes({ "y", "a\xC0\xAF", "", "", "", "", "", "", "", "", "\xED\xA0\x80" }));
    // What followed the NUL was never part of the list.
    QCOMPARE(WorkingFolder::read("Data/masterlist.tvx"),
        QByteArray("a\xC0\xAF-y\r\nb\xFF\xFE-x\r\nc\r\n"));
}

void HostileFilesTest::namesThatPointOutsideData_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("up and out") << QByteArray("..\\..\\victim");
    QTest::newRow("up with slashes") << QByteArray("../victim");
    QTest::newRow("absolute") << QByteArray("/tmp/victim");
    QTest::newRow("drive") << QByteArray("C:\\victim");
    QTest::newRow("parent only") << QByteArray("..");
}

void HostileFilesTest::namesThatPointOutsideData()
{
    QFETCH(QByteArray, line);
    WorkingFolder folder;
    QDir().mkdir("outside");
    // Decoys with eleven valid fields: had one been opened, the first name would read v instead of
    // staying empty.
    WorkingFolder::write("victim.dat", entryBytes(QList<QByteArray>(11, "v")));
    WorkingFolder::write("outside/victim.dat", entryBytes(QList<QByteArray>(11, "v")));
    WorkingFolder::write("Data/masterlist.tvx", line + "\r\n");
    const QList<QByteArray> before = folder.listing();
    Window window;
    window.clickName(0);
    QCOMPARE(window.messages.errors,
        QStringList { "Cannot open file .\\Data\\" + QString(line) + ".dat" });
    QCOMPARE(child<QLineEdit>(window.form, "EditFirstName")->text(), QString());
    window.deleteSelected();
    QCOMPARE(window.messages.messages, QStringList { QString(line) + " has been deleted." });
    QCOMPARE(WorkingFolder::read("Data/masterlist.tvx"), QByteArray());
    QCOMPARE(folder.listing(), before);
}

void HostileFilesTest::aHundredMegabyteEntryFile()
{
    WorkingFolder folder;
    // Ten fields without notes; the million lines of 100 bytes appended below become the notes.
    QByteArray file = entryBytes({ "Big", "Note", "", "", "", "", "", "", "", "" });
    const QByteArray line = QByteArray(98, 'n') + "\r\n";
    file.reserve(100 * 1000000 + 64);
    for (int i = 0; i < 1000000; ++i)
        file += line;
    WorkingFolder::write("Data/Note-Big.dat", file);
    WorkingFolder::write("Data/masterlist.tvx", "Note-Big\r\n");
    Window window;
    window.clickName(0);
    QCOMPARE(window.messages.errors, QStringList());
    // The line ending after the last note adds no empty block.
    QCOMPARE(child<QPlainTextEdit>(window.form, "MemoNotes")->document()->blockCount(), 1000000);
    window.click("ButtonEdit");
    window.click("ButtonSave");
    QCOMPARE(window.messages.errors, QStringList());
    QVERIFY(WorkingFolder::read("Data/Note-Big.dat") == file);
}

QTEST_MAIN(HostileFilesTest)
#include "hostile_files_test.moc"
