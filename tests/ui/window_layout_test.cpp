/*
 * Checks the main window and the About box against fixed figures: the place and caption of each
 * listed control, label alignment, fonts, sizes, scrolling, the print button's picture and the
 * accessible names. Each test builds its own windows in its own working folder and looks controls
 * up by object name, so no test depends on what another left behind. What they share is the
 * one-time set-up of resources and font faces, which has to come first. The figures are plain
 * pixels, so a change of layout or caption must be repeated here.
 */
#include "Unit1.h"
#include "Unit2.h"
#include "file_system.h"
#include "recording_messages.h"
#include "running_window.h"
#include "window_font.h"
#include "window_resources.h"
#include "window_test.h"
#include "working_folder.h"

#include <QAbstractButton>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

// Qt Test calls these private slots itself: initTestCase once before the tests, and the slot
// ending in _data to fill the table for its namesake, which then runs once per row.
class WindowLayoutTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void controlsSitWhereDesigned_data();
    void controlsSitWhereDesigned();
    void labelsEndAtTheEntryColumn();
    void windowsHaveTheirSizeFontsAndFrames();
    void smallerWindowScrollsInsteadOfMoving();
    void printerPictureIsTransparentAndGreysOut();
    void entryControlsAreNamedForScreenReaders();
};

namespace {

// The main window and the About box as laid out, neither shown.
const WindowOptions NotShown { .shown = Shown::Hidden, .aboutBox = true };

// Tries the kinds of widget that carry a caption in turn. An entry field, list or panel matches
// none and gives a null string, which compares equal to the empty caption its table row has.
QString captionOf(QWidget *widget)
{
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        return button->text();
    if (auto *label = qobject_cast<QLabel *>(widget))
        return label->text();
    if (auto *group = qobject_cast<QGroupBox *>(widget))
        return group->title();
    return QString();
}

} // namespace

void WindowLayoutTest::initTestCase()
{
    loadWindowResources();
    // Must happen before a window is built, because the font test expects the face that is really
    // used to be Liberation Sans.
    substituteFontFaces();
}

void WindowLayoutTest::controlsSitWhereDesigned_data()
{
    QTest::addColumn<bool>("about");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");
    // The row's name is also the control's object name, by which the test finds it, so it can't be
    // reworded freely. Leaving out the caption means the control must have none.
    auto row
        = [](const char *name, bool about, int x, int y, int w, int h, const char *caption = "") {
              QTest::newRow(name) << about << QRect(x, y, w, h) << QString(caption);
          };
    row("GroupBoxNames", false, 4, 4, 213, 189, "Name");
    // Places are relative to the parent widget. The list lies in the group box at (4, 4), so in
    // the window it starts at (4 + 12, 4 + 16) = (16, 20).
    row("ListBoxNames", false, 12, 16, 189, 161);
    row("EditFirstName", false, 318, 14, 139, 21);
    row("EditLastName", false, 318, 42, 139, 21);
    row("EditAddressLine1", false, 318, 69, 119, 21);
    row("EditAddressLine2", false, 318, 97, 145, 21);
    row("EditCity", false, 318, 124, 139, 21);
    row("EditState", false, 318, 152, 47, 21);
    row("EditZip", false, 318, 180, 67, 21);
    row("EditPhone", false, 318, 207, 139, 21);
    row("EditFax", false, 318, 235, 139, 21);
    row("EditEmail", false, 318, 262, 167, 21);
    row("MemoNotes", false, 318, 290, 199, 71);
    row("ButtonExit", false, 9, 370, 48, 23, "Exit");
    row("ButtonAbout", false, 63, 370, 45, 23, "About");
    row("ButtonNew", false, 2, 204, 75, 22, "New Entry");
    row("ButtonClear", false, 367, 372, 82, 21, "Clear ALL");
    row("ButtonSave", false, 83, 204, 75, 22, "Save");
    row("ButtonEdit", false, 164, 204, 75, 22, "Edit");
    row("ButtonCopyPhoneNum", false, 461, 235, 97, 20, "Same as Phone");
    row("BitBtnPrint", false, 2, 231, 75, 22, "Print List");
    row("Image1", true, 36, 0, 311, 145);
    row("PanelAboutAuthor", true, 15, 156, 355, 69);
    // Relative to PanelAboutAuthor, not to the About box.
    row("LabelAboutAuthor", true, 57, 10, 226, 13, "Tovrin 1.1, written by the Tovrin developers");
    row("LabelAuthorEmail", true, 10, 33, 326, 13,
        "Comments and suggestions are welcome at tovrin@example.org");
    // A button's text keeps the ampersand that marks its access key, so it belongs in the expected
    // caption.
    row("ButtonOk", true, 169, 235, 46, 26, "&OK");
}

void WindowLayoutTest::controlsSitWhereDesigned()
{
    QFETCH(bool, about);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    // Declared before the windows, so it is destroyed after them and the folder outlives the
    // program's windows.
    WorkingFolder folder;
    RunningWindow windows(NotShown);
    // The two arms have different pointer types; the cast gives them the common one.
    QWidget *window = about ? static_cast<QWidget *>(windows.about.get()) : &windows.form;
    QWidget *control = child(*window, QTest::currentDataTag());
    QCOMPARE(control->geometry(), geometry);
    QCOMPARE(captionOf(control), caption);
}

void WindowLayoutTest::labelsEndAtTheEntryColumn()
{
    WorkingFolder folder;
    RunningWindow windows(NotShown);
    const QList<std::pair<const char *, const char *>> labels = {
        { "LabelFirstName", "First Name" },
        { "LabelLastName", "LastName" },
        { "LabelAddressLine1", "Address Line1" },
        { "LabelAddressLine2", "Address Line 2" },
        { "LabelCity", "City" },
        { "LabelState", "State" },
        { "LabelZip", "Zip Code" },
        { "LabelPhone", "Phone" },
        { "LabelFax", "Fax" },
        { "LabelEmail", "E-mail" },
        { "LabelNotes", "Notes" },
    };
    const QStringList controls
        = { "EditFirstName", "EditLastName", "EditAddressLine1", "EditAddressLine2", "EditCity",
              "EditState", "EditZip", "EditPhone", "EditFax", "EditEmail", "MemoNotes" };
    // Pairs the lists by index, so both need the same order and length.
    for (int i = 0; i < labels.size(); ++i) {
        auto *label = child<QLabel>(windows.form, labels[i].first);
        const QWidget *control = child(windows.form, controls[i].toLatin1());
        QCOMPARE(label->text(), QString(labels[i].second));
        // QRect's right() is left + width - 1, hence the + 1. Labels thus end at 310, 8 pixels
        // before the entry controls at 318.
        QCOMPARE(label->geometry().right() + 1, 310);
        QCOMPARE(label->height(), 13);
        // Centres a 13 pixel label on a 21 pixel field: (21 - 13) / 2 = 4, so First Name is at 14
        // + 4 = 18. The notes are several lines high, so their label lines up with the top.
        QCOMPARE(label->y(), control->y() + (controls[i] == "MemoNotes" ? 0 : 4));
        // Sized to its text: nothing of the caption is cut off.
        QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(label->text()));
    }
}

void WindowLayoutTest::windowsHaveTheirSizeFontsAndFrames()
{
    WorkingFolder folder;
    RunningWindow windows(NotShown);
    QCOMPARE(windows.form.size(), QSize(569, 400));
    QCOMPARE(windows.form.windowTitle(), QString("Tovrin"));
    QCOMPARE(windows.about->size(), QSize(384, 267));
    // Equal minimum and maximum sizes mean the user cannot resize the box.
    QCOMPARE(windows.about->minimumSize(), windows.about->maximumSize());
    QCOMPARE(windows.about->windowTitle(), QString("About Tovrin v 1.1"));
    const Qt::WindowFlags flags = windows.about->windowFlags();
    QVERIFY(!(flags
        & (Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint)));

    for (const char *name : { "ButtonExit", "LabelFirstName", "EditCity" }) {
        const QFont font = child(windows.form, name)->font();
        QCOMPARE(font.pixelSize(), 11);
        // QFont holds only the face asked for; QFontInfo tells which one was found.
        QCOMPARE(QFontInfo(font).family(), QString("Liberation Sans"));
        QVERIFY(!font.bold());
    }
    QVERIFY(child(windows.form, "GroupBoxNames")->font().bold());
    QVERIFY(child(windows.form, "ListBoxNames")->font().bold());
    QCOMPARE(child(*windows.about, "ButtonOk")->font().pixelSize(), 11);

    const QPixmap picture = child<QLabel>(*windows.about, "Image1")->pixmap();
    // Smaller than its 311 by 145 label, so the alignment decides where the spare 5 columns and 3
    // rows go.
    QCOMPARE(picture.size(), QSize(306, 142));
    QCOMPARE(child<QLabel>(*windows.about, "Image1")->alignment(), Qt::AlignLeft | Qt::AlignTop);
}

void WindowLayoutTest::smallerWindowScrollsInsteadOfMoving()
{
    WorkingFolder folder;
    RunningWindow windows(NotShown);
    // Scroll bars count as visible only when the window holding them is shown, so this test shows
    // the form.
    windows.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&windows.form));
    windows.form.resize(300, 200);
    QCoreApplication::processEvents();
    auto *scroll = child<QScrollArea>(windows.form, "ScrollArea");
    QVERIFY(scroll->horizontalScrollBar()->isVisible());
    QVERIFY(scroll->verticalScrollBar()->isVisible());
    // Still the designed place, though x = 367 is beyond the 300 pixel wide window: the control is
    // reached by scrolling.
    QCOMPARE(child(windows.form, "ButtonClear")->geometry(), QRect(367, 372, 82, 21));
    windows.form.resize(800, 600);
    QCoreApplication::processEvents();
    QCOMPARE(child(windows.form, "MemoNotes")->geometry(), QRect(318, 290, 199, 71));
    QVERIFY(!scroll->horizontalScrollBar()->isVisible());
}

void WindowLayoutTest::printerPictureIsTransparentAndGreysOut()
{
    WorkingFolder folder;
    RunningWindow windows(NotShown);
    const QIcon icon = child<QAbstractButton>(windows.form, "BitBtnPrint")->icon();
    const QImage normal = icon.pixmap(16, QIcon::Normal).toImage();
    const QImage disabled = icon.pixmap(16, QIcon::Disabled).toImage();
    QCOMPARE(normal.size(), QSize(16, 16));
    // The bottom left pixel, x = 0 and y = 15, must be fully transparent in both states.
    QCOMPARE(qAlpha(normal.pixel(0, 15)), 0);
    QCOMPARE(qAlpha(disabled.pixel(0, 15)), 0);
    // The red indicator light is in the normal cell only.
    auto hasRed = [](const QImage &image) {
        // Only opaque pure red counts; a blended or greyed shade does not.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) && image.pixelColor(x, y) == QColor(255, 0, 0))
                    return true;
        return false;
    };
    QVERIFY(hasRed(normal));
    QVERIFY(!hasRed(disabled));
}

void WindowLayoutTest::entryControlsAreNamedForScreenReaders()
{
    WorkingFolder folder;
    RunningWindow windows(NotShown);
    const QList<std::pair<const char *, const char *>> named = {
        { "EditFirstName", "First Name" },
        { "EditLastName", "LastName" },
        { "EditAddressLine1", "Address Line1" },
        { "EditAddressLine2", "Address Line 2" },
        { "EditCity", "City" },
        { "EditState", "State" },
        { "EditZip", "Zip Code" },
        { "EditPhone", "Phone" },
        { "EditFax", "Fax" },
        { "EditEmail", "E-mail" },
        { "MemoNotes", "Notes" },
        { "ListBoxNames", "Name" },
    };
    // The names repeat the visible labels exactly, "LastName" and "Address Line1" included, and
    // the list takes its group box's title.
    for (const auto &[name, caption] : named)
        QCOMPARE(child(windows.form, name)->accessibleName(), QString(caption));
}

// Widgets need a QApplication, which this macro creates and the guiless one does not.
QTEST_MAIN(WindowLayoutTest)
#include "window_layout_test.moc"
