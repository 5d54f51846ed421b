/*
 * Drives the About box through the main window's About button, with real clicks and key presses,
 * and checks how it closes, where it appears and that it leaves an edit alone. Each test writes an
 * empty list into a working folder, builds the windows on it, and hands `whenModal` a callback
 * before clicking About. The callback acts on the open box and records what it sees in locals; the
 * checks on those follow once the click has returned.
 */
#include "Unit1.h"
#include "Unit2.h"
#include "file_system.h"
#include "modal.h"
#include "recording_messages.h"
#include "running_window.h"
#include "window_font.h"
#include "window_resources.h"
#include "window_test.h"
#include "working_folder.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

class AboutBoxTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void closesByOkEnterSpaceAndO_data();
    void closesByOkEnterSpaceAndO();
    void escapeDoesNotClose();
    void showsAgainWhereItWasLeft();
    void isAvailableWhileEditing();
};

namespace {

// The main window shown and active, its About button opening an About box.
const WindowOptions WithAboutBox { .shown = Shown::Active, .aboutBox = true };

} // namespace

void AboutBoxTest::initTestCase()
{
    loadWindowResources();
    substituteFontFaces();
}

void AboutBoxTest::closesByOkEnterSpaceAndO_data()
{
    QTest::addColumn<int>("key");
    // Key 0 stands for no key: the test then clicks ButtonOk with the mouse instead of typing.
    QTest::newRow("OK clicked") << 0;
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("Space") << int(Qt::Key_Space);
    QTest::newRow("O") << int(Qt::Key_O);
}

void AboutBoxTest::closesByOkEnterSpaceAndO()
{
    QFETCH(int, key);
    // Declared before the windows, so it is destroyed after them.
    WorkingFolder folder;
    WorkingFolder::write("Data/masterlist.tvx", "");
    RunningWindow windows(WithAboutBox);
    QWidget *modal = nullptr;
    QWidget *focus = nullptr;
    bool closedByTheKey = false;
    whenModal([&](QWidget *shown) {
        modal = shown;
        focus = QApplication::focusWidget();
        if (key == 0)
            QTest::mouseClick(child<QPushButton>(*windows.about, "ButtonOk"), Qt::LeftButton);
        else
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        // Read straight after the input, so a box that closes only later, for another reason,
        // fails the test.
        closedByTheKey = !windows.about->isVisible();
    });
    windows.click("ButtonAbout");
    QCOMPARE(modal, windows.about.get());
    QCOMPARE(focus, child(*windows.about, "ButtonOk"));
    QVERIFY(closedByTheKey);
    QVERIFY(!windows.about->isVisible());
    // Even OK leaves the result at Rejected, so a caller cannot tell from it how the box was
    // closed.
    QCOMPARE(windows.about->result(), int(QDialog::Rejected));
}

void AboutBoxTest::escapeDoesNotClose()
{
    WorkingFolder folder;
    WorkingFolder::write("Data/masterlist.tvx", "");
    RunningWindow windows(WithAboutBox);
    bool openAfterEscape = false;
    whenModal([&](QWidget *) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        openAfterEscape = windows.about->isVisible();
        // Escape has left the box open, so Return must close it or the modal box would stay up.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    windows.click("ButtonAbout");
    QVERIFY(openAfterEscape);
    QVERIFY(!windows.about->isVisible());
}

void AboutBoxTest::showsAgainWhereItWasLeft()
{
    WorkingFolder folder;
    WorkingFolder::write("Data/masterlist.tvx", "");
    RunningWindow windows(WithAboutBox);
    QPoint firstCentre;
    whenModal([&](QWidget *) {
        firstCentre = windows.about->geometry().center();
        windows.about->move(40, 30);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    windows.click("ButtonAbout");
    const QPoint screenCentre = windows.about->screen()->availableGeometry().center();
    // Allows for rounding in the two centres: one pixel off both ways sums to 2 and passes, two
    // and one sum to 3 and fail.
    QVERIFY2((firstCentre - screenCentre).manhattanLength() <= 2, "first shown off the centre");

    QPoint second;
    whenModal([&](QWidget *) {
        second = windows.about->pos();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    windows.click("ButtonAbout");
    // `move` and `pos` both count from the window frame's corner, so the point compares exactly.
    QCOMPARE(second, QPoint(40, 30));
}

void AboutBoxTest::isAvailableWhileEditing()
{
    WorkingFolder folder;
    WorkingFolder::write("Data/masterlist.tvx", "");
    RunningWindow windows(WithAboutBox);
    QTest::mouseClick(child<QPushButton>(windows.form, "ButtonNew"), Qt::LeftButton);
    QTest::keyClicks(child<QLineEdit>(windows.form, "EditFirstName"), "Half typed");
    bool shown = false;
    whenModal([&](QWidget *modal) {
        shown = modal == windows.about.get();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    windows.click("ButtonAbout");
    QVERIFY(shown);
    QCOMPARE(child<QLineEdit>(windows.form, "EditFirstName")->text(), QString("Half typed"));
    // Save enabled and New disabled show that the edit is still open, not merely that its text
    // survived.
    QVERIFY(child(windows.form, "ButtonSave")->isEnabled());
    QVERIFY(!child(windows.form, "ButtonNew")->isEnabled());
    QCOMPARE(windows.messages.errors, QStringList());
}

QTEST_MAIN(AboutBoxTest)
#include "about_box_test.moc"
