// Checks that PrivateCups really isolates printing: Qt sees only the private
// queue, a printed document lands in the private spool as a PDF, and text
// positions can be read back in device dots.

#include "private_cups.h"

#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QtTest>

class PrivateCupsSelfTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void printedPagesLandInPrivateSpool();
    void withoutQueueThereIsNoDefaultPrinter();
};

namespace {

constexpr int kDpi = 600;

double pointsToDots(double pt) { return pt * kDpi / 72.0; }

} // namespace

void PrivateCupsSelfTest::initTestCase()
{
    const QString reason = PrivateCups::skipReason();
    if (!reason.isEmpty())
        QSKIP(qPrintable(reason));
}

void PrivateCupsSelfTest::printedPagesLandInPrivateSpool()
{
    PrivateCups cups;
    QVERIFY2(cups.isRunning(), qPrintable(cups.error()));
    cups.exportServer();

    QCOMPARE(QPrinterInfo::defaultPrinterName(), QStringLiteral("TestPrinter"));
    QCOMPARE(QPrinterInfo::availablePrinterNames(), QStringList { QStringLiteral("TestPrinter") });

    QPrinter printer(QPrinterInfo::defaultPrinter());
    printer.setResolution(kDpi);
    printer.setDocName(QStringLiteral("private-cups-selftest"));
    QCOMPARE(printer.outputFormat(), QPrinter::NativeFormat);
    QCOMPARE(printer.printerName(), QStringLiteral("TestPrinter"));
    const QRect paintRect = printer.pageLayout().paintRectPixels(kDpi);

    QFont font(QStringLiteral("Liberation Serif"));
    font.setPointSizeF(14);
    QPainter painter;
    QVERIFY(painter.begin(&printer));
    painter.setFont(font);
    // Top-left of the text box at (10, 10) dots of the printable area.
    const QRectF box(10, 10, 3000, 400);
    painter.drawText(box, Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Hello"));
    QVERIFY(printer.newPage());
    painter.drawText(box, Qt::AlignLeft | Qt::AlignTop, QStringLiteral("World"));
    QVERIFY(painter.end());

    const QStringList files = cups.completedJobFiles(1);
    QVERIFY2(files.size() == 1,
        qPrintable(cups.error() + QStringLiteral("\nfiles: ") + files.join(QLatin1Char(' '))));
    QCOMPARE(cups.jobCount(), 1);

    QFile spooled(files.first());
    QVERIFY(spooled.open(QIODevice::ReadOnly));
    QCOMPARE(spooled.read(5), QByteArray("%PDF-"));
    QCOMPARE(PrivateCups::pdfPageCount(files.first()), 2);
    QVERIFY2(PrivateCups::pdfFonts(files.first()).contains(QLatin1String("LiberationSerif")),
        qPrintable(PrivateCups::pdfFonts(files.first())));

    const QList<PrivateCups::PdfWord> words = PrivateCups::pdfWords(files.first());
    QCOMPARE(words.size(), 2);
    const PrivateCups::PdfWord hello = words.at(0);
    const PrivateCups::PdfWord world = words.at(1);
    QCOMPARE(hello.text, QStringLiteral("Hello"));
    QCOMPARE(hello.page, 1);
    QCOMPARE(world.text, QStringLiteral("World"));
    QCOMPARE(world.page, 2);

    // Painter coordinates start at the printable area: the word sits at 10
    // dots plus the printable offset on the sheet. pdftotext's box starts at
    // the pen position (x) and at baseline minus font ascent (y), which is
    // the top of Qt's text box, so both match to a fraction of a dot.
    const QPointF expected(10 + paintRect.left(), 10 + paintRect.top());
    const QPointF measured(pointsToDots(hello.xMin), pointsToDots(hello.yMin));
    const QString where
        = QStringLiteral("word at (%1, %2) pt = (%3, %4) dots, expected (%5, %6) dots")
              .arg(hello.xMin)
              .arg(hello.yMin)
              .arg(measured.x())
              .arg(measured.y())
              .arg(expected.x())
              .arg(expected.y());
    QVERIFY2(qAbs(measured.x() - expected.x()) < 0.5, qPrintable(where));
    QVERIFY2(qAbs(measured.y() - expected.y()) < 0.5, qPrintable(where));
    QCOMPARE(world.xMin, hello.xMin);
    QCOMPARE(world.yMin, hello.yMin);
}

void PrivateCupsSelfTest::withoutQueueThereIsNoDefaultPrinter()
{
    // A second scheduler in the same process: exportServer() must move
    // libcups over to it, or Qt would still be asking the previous one.
    PrivateCups cups(false);
    QVERIFY2(cups.isRunning(), qPrintable(cups.error()));
    cups.exportServer();

    QVERIFY(QPrinterInfo::defaultPrinter().isNull());
    QVERIFY(QPrinterInfo::availablePrinterNames().isEmpty());
    QCOMPARE(cups.jobCount(), 0);

    // Positive control: the emptiness above came from this scheduler, not
    // from a dead socket.
    QVERIFY2(cups.addQueue(QStringLiteral("LateQueue")), qPrintable(cups.error()));
    QCOMPARE(QPrinterInfo::defaultPrinterName(), QStringLiteral("LateQueue"));
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    PrivateCupsSelfTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "private_cups_selftest.moc"
