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
};

void MessageBoxesTest::appendsAPeriodAfterLettersAndDigits_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << "Cannot open file .\\data\\masterlist.tvx"
                            << "Cannot open file .\\data\\masterlist.tvx.";
    QTest::newRow("digit") << "Code 5" << "Code 5.";
    QTest::newRow("slash") << "a/" << "a/.";
    QTest::newRow("bracket") << "List index out of bounds (-1)" << "List index out of bounds (-1)";
    QTest::newRow("period") << "Done." << "Done.";
    QTest::newRow("hyphen") << "Smith-" << "Smith-";
    QTest::newRow("empty") << "" << "";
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
    QTest::newRow("upper case with extension") << "C:/Programs/CARDS.EXE" << "Cards";
    QTest::newRow("this program") << "/usr/local/bin/Tovrin" << "Tovrin";
    QTest::newRow("first letter kept") << "/usr/bin/tovrin" << "tovrin";
    QTest::newRow("no extension") << "/usr/bin/TOVRIN" << "Tovrin";
    QTest::newRow("cut at the first dot") << "/opt/Tovrin.bin.old" << "Tovrin";
}

void MessageBoxesTest::titleComesFromTheProgramFile()
{
    QFETCH(QString, file);
    QFETCH(QString, title);
    QCOMPARE(applicationTitleOf(file), title);
}

void MessageBoxesTest::errorReportIsACriticalBox()
{
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    bool closedByEnter = false;
    whenModal([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        QVERIFY(box);
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        for (QAbstractButton *button : box->buttons())
            buttons.append(button->text().remove(u'&'));
        QTest::keyClick(box, Qt::Key_Return);
        closedByEnter = !box->isVisible();
    });
    MessageBoxes().errorReport("Cannot open file .\\data\\masterlist.tvx");
    QCOMPARE(title, QString("message_boxes_test"));
    QCOMPARE(title, applicationTitle());
    QCOMPARE(text, QString("Cannot open file .\\data\\masterlist.tvx."));
    QCOMPARE(icon, QMessageBox::Critical);
    QCOMPARE(buttons, QStringList{ "OK" });
    QVERIFY(closedByEnter);
}

void MessageBoxesTest::informationalHasNoIconAndOneOkButton_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("Esc") << int(Qt::Key_Escape);
}

void MessageBoxesTest::informationalHasNoIconAndOneOkButton()
{
    QFETCH(int, key);
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::Critical;
    QStringList buttons;
    bool closedByTheKey = false;
    whenModal([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        QVERIFY(box);
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        for (QAbstractButton *button : box->buttons())
            buttons.append(button->text());
        QTest::keyClick(box, Qt::Key(key));
        closedByTheKey = !box->isVisible();
    });
    MessageBoxes().informational("Smith-John has been deleted.");
    QCOMPARE(title, applicationTitle());
    QCOMPARE(text, QString("Smith-John has been deleted."));
    QCOMPARE(icon, QMessageBox::NoIcon);
    QCOMPARE(buttons, QStringList{ "OK" });
    QVERIFY(closedByTheKey);
}

QTEST_MAIN(MessageBoxesTest)
#include "message_boxes_test.moc"
