// What a screen reader is told about the windows, asked in process through Qt's accessibility
// interfaces (the AT-SPI side, with the real Orca, is tests/screen_reader/): the name list as a
// table that answers its size at once, one focused object at a time, labels with text, the main
// window a frame, the About picture named.
#include "Unit1.h"
#include "Unit2.h"
#include "accessible_factory.h"
#include "file_system.h"
#include "recording_messages.h"
#include "running_window.h"
#include "window_resources.h"
#include "window_test.h"
#include "working_folder.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

namespace {

// The main window shown and active, as the user finds it, its About button opening an About box.
const WindowOptions WithAboutBox { .shown = Shown::Active, .aboutBox = true };

// The name list as a screen reader is told of it.
QAccessibleInterface *namesOf(const RunningWindow &window)
{
    return QAccessible::queryAccessibleInterface(window.list());
}

// The objects of `root`'s tree that say they have the focus, a table's rows among them.
QStringList focusedIn(QAccessibleInterface *root)
{
    QStringList focused;
    if (root->state().focused)
        focused.append(root->text(QAccessible::Name));
    for (int i = 0; i < root->childCount(); ++i) {
        if (QAccessibleInterface *child = root->child(i))
            focused += focusedIn(child);
    }
    return focused;
}

} // namespace

class AccessibleInterfacesTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void theNameListIsATableThatCountsWithoutWalking();
    void oneObjectHasTheFocusThroughF6AndTheListsOwnKeys();
    void labelsOfferTheirTextAndThePictureIsNamed();
};

void AccessibleInterfacesTest::initTestCase()
{
    loadWindowResources();
    installAccessibleInterfaces();
    // As when a screen reader runs: the views then tell the interfaces of their changes.
    QAccessible::setActive(true);
}

void AccessibleInterfacesTest::theNameListIsATableThatCountsWithoutWalking()
{
    WorkingFolder folder;
    constexpr int Count = 100000;
    QByteArray list;
    for (int i = 0; i < Count; ++i)
        list += "Name" + QByteArray::number(100000 + i) + "-Entry\r\n";
    WorkingFolder::write("Data/masterlist.tvx", list);
    RunningWindow window(WithAboutBox);
    QAccessibleInterface *names = namesOf(window);
    QVERIFY(names);
    QCOMPARE(names->role(), QAccessible::Table);
    QCOMPARE(names->text(QAccessible::Name), QStringLiteral("Name"));
    QAccessibleTableInterface *table = names->tableInterface();
    QVERIFY(table);
    QCOMPARE(table->rowCount(), Count);
    QCOMPARE(table->columnCount(), 1);
    QCOMPARE(names->childCount(), Count);

    // Any row answers by itself, the last as well as the first, and is the same object when
    // asked again, as long as the list is not refilled.
    for (const int row : { 0, 1, 4711, Count - 1 }) {
        QAccessibleInterface *item = names->child(row);
        QVERIFY(item);
        QCOMPARE(item->role(), QAccessible::Cell);
        QCOMPARE(item->text(QAccessible::Name), QStringLiteral("Name%1-Entry").arg(100000 + row));
        QCOMPARE(names->indexOfChild(item), row);
        QCOMPARE(item->parent(), names);
        QCOMPARE(item->tableCellInterface()->rowIndex(), row);
        QCOMPARE(table->cellAt(row, 0), item);
        QCOMPARE(names->child(row), item);
    }
    QVERIFY(!names->child(Count));
    QVERIFY(!names->child(-1));

    // A tool that walks every row keeps no interface for each of them; those asked last stay.
    for (int row = 0; row < Count; row += 7)
        QVERIFY(names->child(row));
    const QAccessible::Id last = QAccessible::uniqueId(names->child(Count - 1));
    QCOMPARE(QAccessible::uniqueId(names->child(Count - 1)), last);

    // Selecting through the table selects as a click does: the entry's file is read.
    WorkingFolder::write("Data/Name100002-Entry.dat",
        entryBytes({ "Entry", "Name100002", "", "", "", "", "", "555 0102", "", "", "" }));
    QVERIFY(table->selectRow(2));
    QCOMPARE(table->selectedRows(), QList<int> { 2 });
    QVERIFY(names->child(2)->state().selected);
    QCOMPARE(child<QLineEdit>(window.form, "EditPhone")->text(), QStringLiteral("555 0102"));
    // The user can move the selection but never clear it.
    QVERIFY(!table->unselectRow(2));
    QCOMPARE(table->selectedRows(), QList<int> { 2 });
}

void AccessibleInterfacesTest::oneObjectHasTheFocusThroughF6AndTheListsOwnKeys()
{
    WorkingFolder folder;
    WorkingFolder::write("Data/Adams-Jane.dat",
        entryBytes({ "Jane", "Adams", "", "", "", "", "", "555 0200", "", "", "" }));
    WorkingFolder::write("Data/Smith-John.dat",
        entryBytes({ "John", "Smith", "", "", "", "", "", "555 0100", "", "", "" }));
    WorkingFolder::write("Data/masterlist.tvx", "Smith-John\r\nAdams-Jane\r\n");
    RunningWindow window(WithAboutBox);
    QAccessibleInterface *frame = QAccessible::queryAccessibleInterface(&window.form);
    QCOMPARE(frame->role(), QAccessible::Window);
    QCOMPARE(frame->text(QAccessible::Name), QStringLiteral("Tovrin"));
    QCOMPARE(focusedIn(frame), QStringList { "Exit" });

    // F6 into the list: it has the focus, and no name is current or selected yet.
    QTest::keyClick(&window.form, Qt::Key_F6);
    QVERIFY(window.list()->hasFocus());
    QVERIFY(!window.list()->currentIndex().isValid());
    QCOMPARE(focusedIn(frame), QStringList { "Name" });
    // Down selects the first name, which then alone has the focus.
    QTest::keyClick(window.list(), Qt::Key_Down);
    QCOMPARE(window.list()->selectionModel()->selectedRows().value(0).row(), 0);
    QCOMPARE(child<QLineEdit>(window.form, "EditPhone")->text(), QStringLiteral("555 0200"));
    QCOMPARE(focusedIn(frame), QStringList { "Adams-Jane" });
    QCOMPARE(namesOf(window)->focusChild(), namesOf(window)->child(0));
    QTest::keyClick(window.list(), Qt::Key_End);
    QCOMPARE(focusedIn(frame), QStringList { "Smith-John" });
    // F6 back to Exit: the current name no longer claims the focus.
    QTest::keyClick(&window.form, Qt::Key_F6);
    QCOMPARE(QApplication::focusWidget(), child<QWidget>(window.form, "ButtonExit"));
    QCOMPARE(focusedIn(frame), QStringList { "Exit" });
    QVERIFY(!namesOf(window)->focusChild());

    // From another control F6 comes back there; Home selects the first name.
    child<QWidget>(window.form, "ButtonAbout")->setFocus();
    QTest::keyClick(&window.form, Qt::Key_F6);
    QTest::keyClick(window.list(), Qt::Key_Home);
    QCOMPARE(focusedIn(frame), QStringList { "Adams-Jane" });
    QTest::keyClick(&window.form, Qt::Key_F6);
    QCOMPARE(QApplication::focusWidget(), child<QWidget>(window.form, "ButtonAbout"));

    // While editing the list is disabled and F6 leaves the focus where it is.
    child<QPushButton>(window.form, "ButtonNew")->click();
    QWidget *firstName = child<QWidget>(window.form, "EditFirstName");
    firstName->setFocus();
    QTest::keyClick(&window.form, Qt::Key_F6);
    QCOMPARE(QApplication::focusWidget(), firstName);
}

void AccessibleInterfacesTest::labelsOfferTheirTextAndThePictureIsNamed()
{
    WorkingFolder folder;
    WorkingFolder::write("Data/masterlist.tvx", "");
    RunningWindow window(WithAboutBox);
    for (const char *name : { "LabelFirstName", "LabelAddressLine1", "LabelNotes" }) {
        QLabel *label = child<QLabel>(window.form, name);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(label);
        QCOMPARE(iface->role(), QAccessible::StaticText);
        QCOMPARE(iface->text(QAccessible::Name), label->text());
        QAccessibleTextInterface *text = iface->textInterface();
        QVERIFY2(text, name);
        QCOMPARE(text->characterCount(), int(label->text().size()));
        QCOMPARE(text->text(0, text->characterCount()), label->text());
        // Where each character is shown, for the screen reader's review and magnifier.
        const QRect third = text->characterRect(3);
        QVERIFY(third.isValid());
        QVERIFY(QRect(label->mapToGlobal(QPoint(0, 0)), label->size()).contains(third));
        QVERIFY(text->characterRect(4).left() >= third.right());
        QCOMPARE(text->offsetAtPoint(third.center()), 3);
    }
    // A screen reader's review reads a message by word.
    QLabel message(QStringLiteral("Adams-Jane has been deleted."));
    QAccessibleTextInterface *text
        = QAccessible::queryAccessibleInterface(&message)->textInterface();
    QVERIFY(text);
    int start = -1, end = -1;
    QCOMPARE(
        text->textAtOffset(7, QAccessible::WordBoundary, &start, &end), QStringLiteral("Jane"));
    QCOMPARE(
        text->textAtOffset(12, QAccessible::WordBoundary, &start, &end), QStringLiteral("has"));

    QLabel *picture = child<QLabel>(*window.about, "Image1");
    QAccessibleInterface *image = QAccessible::queryAccessibleInterface(picture);
    QCOMPARE(image->role(), QAccessible::Graphic);
    QCOMPARE(image->text(QAccessible::Name), QStringLiteral("Tovrin, contact directory"));
    QVERIFY(
        image->text(QAccessible::Description).startsWith(QStringLiteral("A stack of index cards")));
}

QTEST_MAIN(AccessibleInterfacesTest)
#include "accessible_interfaces_test.moc"
