/*
 * Presses the print button of a hidden window and checks what a recording printer and a recording
 * message sink received. Each test writes numbered entries into a fresh working folder, builds the
 * window on it, clicks BitBtnPrint and then reads window.printer and window.messages. The recorder
 * keeps one document for each page, with its texts and whether it was ended or aborted. The tests
 * cover the page layout, the exact lines of a block, and runs that fail at an entry or before the
 * first page.
 */
#include "Unit1.h"
#include "file_system.h"
#include "numbered_entries.h"
#include "recording_messages.h"
#include "running_window.h"
#include "window_font.h"
#include "window_resources.h"
#include "window_test.h"
#include "working_folder.h"

#include <QPushButton>
#include <QtTest>

namespace {

using Text = RecordingPrinter::Text;

// The window is never shown: printing needs none.
const WindowOptions NotShown { .shown = Shown::Hidden, .aboutBox = false };

// The top offsets of the blocks drawn on a document: the y of every first line.
QList<int> blockOffsets(const RecordingPrinter::Document &document)
{
    // A block's first line is drawn 10 below the block's top, so a text at y 1510 gives the offset
    // 1500.
    QList<int> offsets;
    for (const Text &text : document.texts)
        if (text.text.startsWith("First Name:  "))
            offsets.append(text.y - 10);
    return offsets;
}

} // namespace

// A slot ending in _data fills the rows for the slot it is named after, which then runs once for
// each row.
class PrintListTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void placesFourBlocksAPage_data();
    void placesFourBlocksAPage();
    void drawsElevenLabelledLines();
    void aFailingEntryAbortsTheDocument_data();
    void aFailingEntryAbortsTheDocument();
    void aPrinterThatWillNotBeginPrintsNothing();
};

void PrintListTest::initTestCase()
{
    loadWindowResources();
    substituteFontFaces();
}

void PrintListTest::placesFourBlocksAPage_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<QList<QList<int>>>("pages");
    // The inner braces make one page without blocks: with no entries a document is still begun and
    // ended, and success is reported.
    QTest::newRow("none") << 0 << QList<QList<int>> { {} };
    QTest::newRow("four") << 4 << QList<QList<int>> { { 0, 1500, 3000, 4500 } };
    QTest::newRow("five") << 5 << QList<QList<int>> { { 0, 1500, 3000, 4500 }, { 0 } };
    // Four blocks fill a page, so nine entries take three pages and the ninth block is back at
    // offset 0.
    QTest::newRow("nine") << 9
                          << QList<QList<int>> { { 0, 1500, 3000, 4500 }, { 0, 1500, 3000, 4500 },
                                 { 0 } };
}

void PrintListTest::placesFourBlocksAPage()
{
    QFETCH(int, entries);
    QFETCH(QList<QList<int>>, pages);
    WorkingFolder folder;
    writeNumberedEntries(entries);
    RunningWindow window(NotShown);
    window.click("BitBtnPrint");

    QCOMPARE(window.messages.errors, QStringList());
    QCOMPARE(window.messages.messages, QStringList { "Tovrin has been printed" });
    // A failed QCOMPARE leaves the test, so this check keeps documents[page] below within range.
    QCOMPARE(window.printer.documents.size(), pages.size());
    QStringList printedNames;
    for (int page = 0; page < pages.size(); ++page) {
        const RecordingPrinter::Document &document = window.printer.documents[page];
        QVERIFY(document.ended && !document.aborted);
        QCOMPARE(blockOffsets(document), pages[page]);
        QCOMPARE(document.texts.size(), pages[page].size() * 11);
        for (const Text &text : document.texts)
            if (text.text.startsWith("Last Name:  "))
                printedNames.append(text.text.mid(12));
    }
    // Names gathered across all pages must run from Name0 upwards, which shows that no entry is
    // lost, repeated or moved where a page breaks.
    QStringList expected;
    for (int i = 0; i < entries; ++i)
        expected.append(QStringLiteral("Name%1").arg(i));
    QCOMPARE(printedNames, expected);
    QVERIFY(!window.printer.open);
}

void PrintListTest::drawsElevenLabelledLines()
{
    WorkingFolder folder;
    writeNumberedEntries(2);
    RunningWindow window(NotShown);
    window.click("BitBtnPrint");
    QCOMPARE(window.printer.fontFamily, QString("Times New Roman"));
    QCOMPARE(window.printer.fontPoints, 14);
    // Skips the first block's eleven lines. The second block starts at 1500, so its lines run from
    // 1510 to 2510 in steps of 100.
    const QList<Text> second = window.printer.documents.first().texts.mid(11);
    QCOMPARE(second,
        (QList<Text> {
            { 10, 1510, "First Name:  Entry" },
            { 10, 1610, "Last Name:  Name1" },
            { 10, 1710, "Address Line 1:  A1 1" },
            { 10, 1810, "Address Line 2:  A2 1" },
            { 10, 1910, "City:  City 1" },
            { 10, 2010, "State:  ST" },
            { 10, 2110, "Zip:  Zip 1" },
            { 10, 2210, "Phone:  Phone 1" },
            { 10, 2310, "Fax:  Fax 1" },
            { 10, 2410, "E-mail:  Mail 1" },
            { 10, 2510, "Notes:  Note 1" },
        }));
}

void PrintListTest::aFailingEntryAbortsTheDocument_data()
{
    QTest::addColumn<QByteArray>("sixthFile");
    QTest::addColumn<QString>("error");
    // An empty sixthFile stands for a file to be removed. Entries count from 0, so the sixth is
    // Name5.
    QTest::newRow("missing") << QByteArray() << "Cannot open file .\\Data\\Name5-Entry.dat";
    QTest::newRow("ten lines") << entryBytes({ "1", "2", "3", "4", "5", "6", "7", "8", "9", "10" })
                               << "List index out of bounds (10)";
}

void PrintListTest::aFailingEntryAbortsTheDocument()
{
    QFETCH(QByteArray, sixthFile);
    QFETCH(QString, error);
    WorkingFolder folder;
    // Entries 0 to 3 fill the first document and entry 4 opens the second. Entry 5 then fails, so
    // the second is aborted with one block, at offset 0, and entry 6 is not drawn.
    writeNumberedEntries(7);
    if (sixthFile.isEmpty())
        QFile::remove("Data/Name5-Entry.dat");
    else
        WorkingFolder::write("Data/Name5-Entry.dat", sixthFile);
    RunningWindow window(NotShown);
    window.click("BitBtnPrint");

    QCOMPARE(window.messages.errors, QStringList { error });
    QCOMPARE(window.messages.messages, QStringList());
    QCOMPARE(window.printer.documents.size(), 2);
    QVERIFY(window.printer.documents[0].ended);
    QVERIFY(window.printer.documents[1].aborted);
    QCOMPARE(blockOffsets(window.printer.documents[1]), QList<int> { 0 });
    QVERIFY(!window.printer.open);

    // The next run starts clean and fails at the same entry, not with "Printing in progress".
    window.click("BitBtnPrint");
    QCOMPARE(window.messages.errors, (QStringList { error, error }));
    // The recorder keeps the documents of both runs: one ended and one aborted from each.
    QCOMPARE(window.printer.documents.size(), 4);
}

void PrintListTest::aPrinterThatWillNotBeginPrintsNothing()
{
    WorkingFolder folder;
    writeNumberedEntries(2);
    RunningWindow window(NotShown);
    window.printer.beginError = "There is no default printer currently selected";
    window.click("BitBtnPrint");
    QCOMPARE(
        window.messages.errors, QStringList { "There is no default printer currently selected" });
    QCOMPARE(window.messages.messages, QStringList());
    QCOMPARE(window.printer.documents.size(), 0);
}

QTEST_MAIN(PrintListTest)
#include "print_list_test.moc"
