#include "Unit1.h"
#include "cups_pdf_printer.h"
#include "error_of.h"
#include "file_system.h"
#include "numbered_entries.h"
#include "print_run.h"
#include "private_cups.h"
#include "running_window.h"
#include "window_font.h"
#include "window_resources.h"
#include "window_test.h"
#include "working_folder.h"

#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QtTest>
#include <algorithm>
#include <map>

namespace {

constexpr double DotsPerPoint = 600.0 / 72.0;

struct PrintedLine
{
    double x;
    double y;
    double height;
    QString text;
};

// The lines of a printed page in dots from the printable area's top left, top to bottom.
QList<PrintedLine> printedLines(const QString &pdf, QPoint origin)
{
    std::map<long, QList<PrivateCups::PdfWord>> rows;
    for (const PrivateCups::PdfWord &word : PrivateCups::pdfWords(pdf))
        rows[qRound(word.yMin * 10)].append(word);
    QList<PrintedLine> lines;
    for (auto &[key, words] : rows) {
        std::sort(words.begin(), words.end(),
            [](const auto &a, const auto &b) { return a.xMin < b.xMin; });
        QStringList texts;
        for (const auto &word : words)
            texts.append(word.text);
        lines.append({ words.first().xMin * DotsPerPoint - origin.x(),
            words.first().yMin * DotsPerPoint - origin.y(), words.first().yMax - words.first().yMin,
            texts.join(' ') });
    }
    return lines;
}

// The window is never shown: printing needs none.
const WindowOptions NotShown { .shown = Shown::Hidden, .aboutBox = false };

// What becomes of the private scheduler after the program has started.
enum class Change { RejectJobs, RefuseDocuments, StopScheduler, RemoveQueue };

} // namespace

Q_DECLARE_METATYPE(Change)

namespace {

// The "Last Name" lines of a printed page, in order.
QStringList printedLastNames(const QString &pdf)
{
    QStringList names;
    for (const PrintedLine &line : printedLines(pdf, QPoint()))
        if (line.text.startsWith("Last Name: "))
            names.append(line.text.mid(11));
    return names;
}

} // namespace

class PrintCupsTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void fiveEntriesMakeTwoJobsOnTheDotGrid();
    void anEmptyListPrintsOneBlankPage();
    void noQueueMeansNoDefaultPrinter();
    void aFailedRunPrintsOnlyTheEndedPages_data();
    void aFailedRunPrintsOnlyTheEndedPages();
    void aPrinterThatRefusesTheRunIsAnError_data();
    void aPrinterThatRefusesTheRunIsAnError();
    void aSchedulerGoneInTheMiddleOfARunIsAnError();
};

void PrintCupsTest::initTestCase()
{
    const QString reason = PrivateCups::skipReason();
    if (!reason.isEmpty())
        QSKIP(qPrintable(reason));
    loadWindowResources();
    substituteFontFaces();
}

void PrintCupsTest::fiveEntriesMakeTwoJobsOnTheDotGrid()
{
    PrivateCups cups;
    QVERIFY2(cups.isRunning(), qPrintable(cups.error()));
    cups.exportServer();
    WorkingFolder folder;
    writeNumberedEntries(5);
    RunningWindowWith<CupsPdfPrinter> window(NotShown);
    window.click("BitBtnPrint");
    QCOMPARE(window.messages.errors, QStringList());
    QCOMPARE(window.messages.messages, QStringList { "Tovrin has been printed" });

    const QStringList jobs = cups.completedJobFiles(2);
    QCOMPARE(jobs.size(), 2);
    QCOMPARE(cups.jobCount(), 2);

    QPrinter reference(QPrinterInfo::defaultPrinter(), QPrinter::HighResolution);
    reference.setResolution(600);
    const QPoint origin = reference.pageLayout().paintRectPixels(600).topLeft();
    const QList<int> blocksPerJob = { 4, 1 };
    for (int job = 0; job < jobs.size(); ++job) {
        QCOMPARE(PrivateCups::pdfPageCount(jobs[job]), 1);
        QVERIFY(PrivateCups::pdfFonts(jobs[job]).contains("LiberationSerif"));
        const QList<PrintedLine> lines = printedLines(jobs[job], origin);
        QCOMPARE(lines.size(), blocksPerJob[job] * 11);
        for (int i = 0; i < lines.size(); ++i) {
            const int block = i / 11, line = i % 11;
            const double y = block * 1500 + 10 + line * 100;
            QVERIFY2(qAbs(lines[i].x - 10) <= 1, qPrintable(QString::number(lines[i].x)));
            QVERIFY2(
                qAbs(lines[i].y - y) <= 1, qPrintable(QString("%1 for %2").arg(lines[i].y).arg(y)));
            // Liberation Serif's line box at 14 points is 15.5 points high.
            QVERIFY2(
                qAbs(lines[i].height - 15.5) <= 0.3, qPrintable(QString::number(lines[i].height)));
        }
        QCOMPARE(lines[0].text, QString("First Name: Entry"));
        QCOMPARE(lines[1].text, QString("Last Name: Name%1").arg(job * 4));
        QCOMPARE(lines[2].text, QString("Address Line 1: A1 %1").arg(job * 4));
        QCOMPARE(lines[10].text, QString("Notes: Note %1").arg(job * 4));
    }
}

void PrintCupsTest::anEmptyListPrintsOneBlankPage()
{
    PrivateCups cups;
    QVERIFY2(cups.isRunning(), qPrintable(cups.error()));
    cups.exportServer();
    WorkingFolder folder;
    writeNumberedEntries(0);
    RunningWindowWith<CupsPdfPrinter> window(NotShown);
    window.click("BitBtnPrint");
    QCOMPARE(window.messages.messages, QStringList { "Tovrin has been printed" });
    const QStringList jobs = cups.completedJobFiles(1);
    QCOMPARE(jobs.size(), 1);
    QCOMPARE(PrivateCups::pdfPageCount(jobs[0]), 1);
    QCOMPARE(PrivateCups::pdfWords(jobs[0]).size(), 0);
}

void PrintCupsTest::noQueueMeansNoDefaultPrinter()
{
    PrivateCups cups(false);
    QVERIFY2(cups.isRunning(), qPrintable(cups.error()));
    cups.exportServer();
    WorkingFolder folder;
    writeNumberedEntries(2);
    RunningWindowWith<CupsPdfPrinter> window(NotShown);
    window.click("BitBtnPrint");
    QCOMPARE(
        window.messages.errors, QStringList { "There is no default printer currently selected" });
    QCOMPARE(window.messages.messages, QStringList());
    QCOMPARE(cups.jobCount(), 0);
}

void PrintCupsTest::aFailedRunPrintsOnlyTheEndedPages_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("missing");
    QTest::addColumn<QList<QStringList>>("jobs");
    QTest::newRow("sixth of six") << 6 << 5
                                  << QList<QStringList> { { "Name0", "Name1", "Name2", "Name3" } };
    QTest::newRow("second of two") << 2 << 1 << QList<QStringList> {};
}

void PrintCupsTest::aFailedRunPrintsOnlyTheEndedPages()
{
    QFETCH(int, entries);
    QFETCH(int, missing);
    QFETCH(QList<QStringList>, jobs);
    PrivateCups cups;
    QVERIFY2(cups.isRunning(), qPrintable(cups.error()));
    cups.exportServer();
    WorkingFolder folder;
    writeNumberedEntries(entries);
    const QString file = QString("Data/Name%1-Entry.dat").arg(missing);
    const QString aside = folder.path() + "/aside.dat";
    QVERIFY(QFile::rename(file, aside));
    RunningWindowWith<CupsPdfPrinter> window(NotShown);
    window.click("BitBtnPrint");
    QCOMPARE(window.messages.errors,
        QStringList { QString("Cannot open file .\\Data\\Name%1-Entry.dat").arg(missing) });
    QCOMPARE(window.messages.messages, QStringList());
    QCOMPARE(cups.jobCount(), jobs.size());
    const QStringList printed = cups.completedJobFiles(jobs.size());
    QCOMPARE(printed.size(), jobs.size());
    for (int job = 0; job < jobs.size(); ++job)
        QCOMPARE(printedLastNames(printed[job]), jobs[job]);

    // The page that was open is gone, so the next run prints all of it.
    QVERIFY(QFile::rename(aside, file));
    window.click("BitBtnPrint");
    QCOMPARE(window.messages.messages, QStringList { "Tovrin has been printed" });
    const int pages = (entries + 3) / 4;
    QCOMPARE(cups.completedJobFiles(jobs.size() + pages).size(), jobs.size() + pages);
}

void PrintCupsTest::aPrinterThatRefusesTheRunIsAnError_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("jobs");
    QTest::newRow("rejecting jobs") << Change::RejectJobs << "Printer selected is not valid" << 0;
    // The job is created, but no page with text on it fits in a request: it is cancelled, not
    // left waiting for its document.
    QTest::newRow("document refused")
        << Change::RefuseDocuments << "Printer selected is not valid" << 1;
    QTest::newRow("scheduler stopped")
        << Change::StopScheduler << "Printer selected is not valid" << -1;
    QTest::newRow("queue removed")
        << Change::RemoveQueue << "There is no default printer currently selected" << 0;
}

void PrintCupsTest::aPrinterThatRefusesTheRunIsAnError()
{
    QFETCH(Change, change);
    QFETCH(QString, error);
    QFETCH(int, jobs);
    PrivateCups cups(true, change == Change::RefuseDocuments ? "MaxRequestSize 4k\n" : "");
    QVERIFY2(cups.isRunning(), qPrintable(cups.error()));
    cups.exportServer();
    WorkingFolder folder;
    writeNumberedEntries(2);
    RunningWindowWith<CupsPdfPrinter> window(NotShown);
    switch (change) {
    case Change::RejectJobs:
        QVERIFY2(cups.rejectJobs(), qPrintable(cups.error()));
        break;
    case Change::RefuseDocuments:
        break;
    case Change::StopScheduler:
        cups.stop();
        break;
    case Change::RemoveQueue:
        QVERIFY2(cups.removeQueue(), qPrintable(cups.error()));
        break;
    }
    window.click("BitBtnPrint");
    QCOMPARE(window.messages.errors, QStringList { error });
    QCOMPARE(window.messages.messages, QStringList());
    QVERIFY(!window.printer.lastCupsError().isEmpty());
    if (change == Change::StopScheduler)
        return;
    QCOMPARE(cups.jobCount(), jobs);
    QCOMPARE(cups.pendingJobCount(), 0);
    QCOMPARE(cups.completedJobFiles(0), QStringList());
}

void PrintCupsTest::aSchedulerGoneInTheMiddleOfARunIsAnError()
{
    PrivateCups cups;
    QVERIFY2(cups.isRunning(), qPrintable(cups.error()));
    cups.exportServer();
    CupsPdfPrinter printer;
    printer.setFont("Times New Roman", 14);
    Entry entry;
    entry.fields.fill("text");
    PrintRun run(printer);
    run.printEntry(entry, 0);
    cups.stop();
    QCOMPARE(errorOf([&] { run.finish(); }), QString("Printer selected is not valid"));
    QVERIFY(!printer.lastCupsError().isEmpty());
    // The refused document was closed all the same: the next one fails on the scheduler, not on
    // a document still open.
    QCOMPARE(errorOf([&] { printer.beginDocument(); }), QString("Printer selected is not valid"));
}

QTEST_MAIN(PrintCupsTest)
#include "print_cups_test.moc"
