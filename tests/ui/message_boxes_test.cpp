/*
 * Checks the message boxes at two levels. The wording and title rules are tested as plain
 * functions, errorReportText() and applicationTitleOf(), with tables of input and expected result.
 * The boxes themselves are really shown: pressWhenShown() arranges for the open box to be read and
 * sent a key, then makes the call that shows it. What it copied into a SeenBox is compared after
 * the box has gone.
 */
#include "message_boxes.h"
#include "modal.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QtTest>

class MessageBoxesTest : public QObject
{
    Q_OBJECT
private slots:
    void appendsAPeriodAfterLettersAndDigits_data();
    void appendsAPeriodAfterLettersAndDigits();
    void titleComesFromTheProgramFile_data();
    void titleComesFromTheProgramFile();
    void errorReportIsACriticalBox();
    void informationalHasNoIconAndOneOkButton_data();
    void informationalHasNoIconAndOneOkButton();
    void hugeTextsShowTheirBeginningAndEnd();
};

void MessageBoxesTest::appendsAPeriodAfterLettersAndDigits_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << "Cannot open file .\\data\\masterlist.tvx"
                            << "Cannot open file .\\data\\masterlist.tvx.";
    QTest::newRow("digit") << "Code 5"
                           << "Code 5.";
    // A slash takes a period as a letter does, while the closing bracket and the hyphen below
    // leave the text as it is.
    QTest::newRow("slash") << "a/"
                           << "a/.";
    QTest::newRow("bracket") << "List index out of bounds (-1)"
                             << "List index out of bounds (-1)";
    QTest::newRow("period") << "Done."
                            << "Done.";
    QTest::newRow("hyphen") << "Smith-"
                            << "Smith-";
    QTest::newRow("empty") << ""
                           << "";
}

void MessageBoxesTest::appendsAPeriodAfterLettersAndDigits()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(errorReportText(message), shown);
}

void MessageBoxesTest::titleComesFromTheProgramFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("title");
    // The first letter keeps its case and the rest become small, so CARDS.EXE gives Cards, while
    // tovrin below stays tovrin.
    QTest::newRow("upper case with extension") << "C:/Programs/CARDS.EXE"
                                               << "Cards";
    QTest::newRow("this program") << "/usr/local/bin/Tovrin"
                                  << "Tovrin";
    QTest::newRow("first letter kept") << "/usr/bin/tovrin"
                                       << "tovrin";
    QTest::newRow("no extension") << "/usr/bin/TOVRIN"
                                  << "Tovrin";
    QTest::newRow("cut at the first dot") << "/opt/Tovrin.bin.old"
                                          << "Tovrin";
}

void MessageBoxesTest::titleComesFromTheProgramFile()
{
    QFETCH(QString, file);
    QFETCH(QString, title);
    QCOMPARE(applicationTitleOf(file), title);
}

namespace {

// What a message box showed while it was up, and whether `key` closed it.
struct SeenBox
{
    QString title;
    QString text;
    // The defaults remain if no message box was read; the empty title and the false closedByTheKey
    // then fail the tests that use them.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    bool closedByTheKey = false;
};

// The handler must be set before show() is called, since show() is expected to return only when
// the box has closed. It fills `seen` by reference during that call. A QVERIFY failing inside it
// leaves only the handler, and the caller still gets `seen` with its defaults.
SeenBox pressWhenShown(Qt::Key key, const std::function<void()> &show)
{
    SeenBox seen;
    whenModal([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        QVERIFY(box);
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        for (QAbstractButton *button : box->buttons())
            seen.buttons.append(button->text().remove(u'&'));
        QTest::keyClick(box, key);
        // Read straight after the key and before show() returns, so it is the key that hid the
        // box.
        seen.closedByTheKey = !box->isVisible();
    });
    show();
    return seen;
}

} // namespace

void MessageBoxesTest::errorReportIsACriticalBox()
{
    const SeenBox seen = pressWhenShown(Qt::Key_Return,
        [] { MessageBoxes().errorReport("Cannot open file .\\data\\masterlist.tvx"); });
    // The literal pins the title itself; the next comparison only shows that the box and
    // applicationTitle() agree.
    QCOMPARE(seen.title, QString("message_boxes_test"));
    QCOMPARE(seen.title, applicationTitle());
    QCOMPARE(seen.text, QString("Cannot open file .\\data\\masterlist.tvx."));
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(seen.buttons, QStringList { "OK" });
    QVERIFY(seen.closedByTheKey);
}

void MessageBoxesTest::informationalHasNoIconAndOneOkButton_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Enter") << int(Qt::Key_Return);
    // Esc closes a QMessageBox that has a single button as if that button were pressed.
    QTest::newRow("Esc") << int(Qt::Key_Escape);
}

void MessageBoxesTest::informationalHasNoIconAndOneOkButton()
{
    QFETCH(int, key);
    const SeenBox seen = pressWhenShown(
        Qt::Key(key), [] { MessageBoxes().informational("Smith-John has been deleted."); });
    QCOMPARE(seen.title, applicationTitle());
    QCOMPARE(seen.text, QString("Smith-John has been deleted."));
    QCOMPARE(seen.icon, QMessageBox::NoIcon);
    QCOMPARE(seen.buttons, QStringList { "OK" });
    QVERIFY(seen.closedByTheKey);
}

void MessageBoxesTest::hugeTextsShowTheirBeginningAndEnd()
{
    // The whole message would be 1,000,028 characters before its period. The box must show fewer
    // than 1,100, with an ellipsis for what was left out and the added period still at the end.
    const QString path = ".\\Data\\" + QString(1000000, 'n') + ".dat";
    const SeenBox seen = pressWhenShown(
        Qt::Key_Return, [&] { MessageBoxes().errorReport("Cannot open file " + path); });
    QVERIFY(seen.text.size() < 1100);
    QVERIFY(seen.text.startsWith("Cannot open file .\\Data\\nnn"));
    QVERIFY(seen.text.endsWith("nnn.dat."));
    QVERIFY(seen.text.contains(QChar(0x2026)));
    QVERIFY(seen.closedByTheKey);
}

QTEST_MAIN(MessageBoxesTest)
#include "message_boxes_test.moc"
