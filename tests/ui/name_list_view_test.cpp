/*
 * Holds NameListView to the behaviour of a plain QListView by putting both through the same steps
 * and comparing where they end up. Each test builds a TwoLists, whose views share one Names model
 * but keep their own selection and scroll position. describe() turns a view's state into text, so
 * a failure can print both sides, and drawing is compared as images. The refill test takes the
 * model away from Qt's list and looks instead at how many calls Names has counted.
 */
#include "name_list_view.h"

#include <QAbstractListModel>
#include <QListView>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtTest>

namespace {

// Twelve names take 12 × 13 = 156 of the 161 pixels a view is high, which is why 12 recurs in the
// tests as the number in view.
constexpr int ItemHeight = 13;

// Names of one height, as the window's model gives them, counting what the views ask of it.
class Names : public QAbstractListModel
{
public:
    explicit Names(int count)
        : m_count(count)
    {
    }
    // The count changes between the two reset calls, so that views hear of the reset with the new
    // count in place. The reset also makes them drop their current and selected names.
    void refill(int count)
    {
        beginResetModel();
        m_count = count;
        endResetModel();
    }
    QModelIndex index(
        int row, int column = 0, const QModelIndex &parent = QModelIndex()) const override
    {
        ++asked;
        return QAbstractListModel::index(row, column, parent);
    }
    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : m_count;
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        ++asked;
        if (!index.isValid() || index.row() >= m_count)
            return QVariant();
        // Padded to seven digits, so row 3 is Name-0000003 and the texts keep one length even with
        // a million names.
        if (role == Qt::DisplayRole)
            return QStringLiteral("Name-%1").arg(index.row(), 7, 10, QChar(u'0'));
        if (role == Qt::SizeHintRole)
            return QSize(0, ItemHeight);
        return QVariant();
    }

    // Counts calls of index() and data() but not of rowCount(). The tests' own calls of index()
    // count too. It is mutable because the counted methods are const.
    mutable qint64 asked = 0;

private:
    int m_count;
};

// The window's list beside Qt's own, set up alike: the same size, font, model and selection.
struct TwoLists
{
    explicit TwoLists(int count)
        : names(count)
    {
        for (QAbstractItemView *view : views()) {
            view->setParent(&window);
            view->setGeometry(12, 16, 189, 161);
            QFont bold = view->font();
            bold.setBold(true);
            view->setFont(bold);
            view->setSelectionMode(QAbstractItemView::SingleSelection);
            view->setEditTriggers(QAbstractItemView::NoEditTriggers);
            view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            view->setModel(&names);
        }
        // Set on Qt's list alone, which may then take one item's size for all.
        qts.setUniformItemSizes(true);
        window.resize(400, 200);
        window.show();
        QCoreApplication::processEvents();
    }
    std::array<QAbstractItemView *, 2> views() { return { &ours, &qts }; }
    int topRow(QAbstractItemView &view) { return view.indexAt(QPoint(1, 1)).row(); }

    // The order matters: members are destroyed last to first, so both views leave their parent and
    // their model before either goes. Were the window destroyed first, it would delete views that
    // are members here.
    QWidget window;
    Names names;
    NameListView ours;
    QListView qts;
};

// Gives -1 for a row when there is no current name or none at the top. The selection is not
// included, so the key test compares it separately.
QString describe(QAbstractItemView &view)
{
    return QStringLiteral("current %1, top %2, scrolled %3 of %4")
        .arg(view.currentIndex().row())
        .arg(view.indexAt(QPoint(1, 1)).row())
        .arg(view.verticalScrollBar()->value())
        .arg(view.verticalScrollBar()->maximum());
}

} // namespace

// The window's name list keys, scrolls, clicks and draws as Qt's list view did, and a refill
// of a million names asks the model only for the names in view.
class NameListViewTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void keysMoveAsInQtsList_data();
    void keysMoveAsInQtsList();
    void scrollsAsQtsList();
    void clicksAndDrawsAsQtsList();
    void aRefillAsksOnlyForTheNamesInView();
};

void NameListViewTest::keysMoveAsInQtsList_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("no names") << 0;
    QTest::newRow("one") << 1;
    QTest::newRow("fewer than fit") << 5;
    // The counts lie on both sides of the twelve names in view, where scrolling begins to be
    // needed.
    QTest::newRow("as many as fit") << 12;
    QTest::newRow("one more than fit") << 13;
    QTest::newRow("many") << 100;
}

void NameListViewTest::keysMoveAsInQtsList()
{
    QFETCH(int, count);
    const QList<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys
        = { { Qt::Key_Down, {} }, { Qt::Key_Up, {} }, { Qt::Key_PageDown, {} },
              { Qt::Key_PageUp, {} }, { Qt::Key_End, {} }, { Qt::Key_Home, {} },
              { Qt::Key_End, Qt::ControlModifier }, { Qt::Key_Home, Qt::ControlModifier },
              { Qt::Key_Left, {} }, { Qt::Key_Right, {} }, { Qt::Key_Down, Qt::ShiftModifier } };
    // From no name current, then from names at the top, the middle and the end.
    const QList<int> starts = { -1, 0, 1, count / 2, count - 2, count - 1 };
    for (const auto &[key, modifiers] : keys) {
        for (const int start : starts) {
            // Small counts give starts that do not exist. With one name, start 1 is skipped; with
            // none, 0 and 1 are skipped and the negative starts all mean no current name.
            if (start >= count)
                continue;
            // A new pair for each key and start, so nothing is carried over from the case before.
            TwoLists lists(count);
            for (QAbstractItemView *view : lists.views()) {
                if (start >= 0) {
                    view->selectionModel()->setCurrentIndex(
                        lists.names.index(start), QItemSelectionModel::ClearAndSelect);
                }
                // Pressed twice: the second starts from where the first went.
                QTest::keyClick(view, key, modifiers);
                QTest::keyClick(view, key, modifiers);
            }
            QVERIFY2(describe(lists.ours) == describe(lists.qts),
                qPrintable(QStringLiteral("key %1 from %2: ours %3, Qt's %4")
                               .arg(QKeySequence(key | modifiers).toString())
                               .arg(start)
                               .arg(describe(lists.ours), describe(lists.qts))));
            // Indexes from the two views can be compared because both belong to the same model.
            QCOMPARE(lists.ours.selectionModel()->selectedRows(),
                lists.qts.selectionModel()->selectedRows());
        }
    }
}

void NameListViewTest::scrollsAsQtsList()
{
    const QList<QAbstractItemView::ScrollHint> hints
        = { QAbstractItemView::EnsureVisible, QAbstractItemView::PositionAtTop,
              QAbstractItemView::PositionAtBottom, QAbstractItemView::PositionAtCenter };
    TwoLists lists(100);
    // 88 is the last row that can stand at the top: 100 names less the 12 in view.
    for (const int from : { 0, 40, 88 }) {
        for (const auto hint : hints) {
            // With row 40 at the top, rows 40 to 51 are in view, so 39 and 52 lie just outside and
            // 40 and 51 just inside. Rows 11 and 12 do the same for a list at its start.
            for (const int row : { 0, 3, 11, 12, 39, 40, 45, 51, 52, 60, 95, 99 }) {
                for (QAbstractItemView *view : lists.views()) {
                    // Puts the view back to the same starting place before each hint is tried, as
                    // the result of EnsureVisible depends on it.
                    view->scrollTo(lists.names.index(from), QAbstractItemView::PositionAtTop);
                    view->scrollTo(lists.names.index(row), hint);
                }
                QVERIFY2(describe(lists.ours) == describe(lists.qts),
                    qPrintable(QStringLiteral("row %1 from %2, hint %3: ours %4, Qt's %5")
                                   .arg(row)
                                   .arg(from)
                                   .arg(int(hint))
                                   .arg(describe(lists.ours), describe(lists.qts))));
                QCOMPARE(lists.ours.visualRect(lists.names.index(row)),
                    lists.qts.visualRect(lists.names.index(row)));
            }
        }
    }
    // The wheel, a notch at a time, and the list refilled shorter while scrolled to its end.
    for (const int notches : { -1, 2, 5, -3 }) {
        // A positive angle delta scrolls up, so the minus sign makes positive notches go down.
        // Both lists start at their end, where the loops above left them, so going down also tests
        // the stop there.
        for (QAbstractItemView *view : lists.views()) {
            QWheelEvent wheel(QPointF(20, 20), view->viewport()->mapToGlobal(QPointF(20, 20)),
                QPoint(), QPoint(0, 120 * -notches), Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(view->viewport(), &wheel);
        }
        QCOMPARE(describe(lists.ours), describe(lists.qts));
    }
    for (QAbstractItemView *view : lists.views())
        view->scrollTo(lists.names.index(99));
    lists.names.refill(30);
    // Lets the layout put off by the reset take place before the scroll bars are read.
    QCoreApplication::processEvents();
    QCOMPARE(describe(lists.ours), describe(lists.qts));
    // The scroll bar counts names, not pixels: with 30 names and 12 in view, the last top row is
    // 18.
    QCOMPARE(lists.ours.verticalScrollBar()->maximum(), 30 - 12);
}

void NameListViewTest::clicksAndDrawsAsQtsList()
{
    TwoLists lists(40);
    // Each view drawn right after it was acted on, while it has the focus the action gave it.
    const auto drawnAlikeAfter = [&](const char *what, const auto &action) {
        QList<QImage> drawn;
        for (QAbstractItemView *view : lists.views()) {
            // As a click gives it, which makes no name current in either.
            view->setFocus(Qt::MouseFocusReason);
            action(*view);
            // A scroll bar is shown or hidden by a call queued when its range changes.
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            drawn.append(view->grab().toImage());
        }
        // Two null images would compare equal, hence the first check. A failure here returns from
        // the lambda only, and the steps after it still run.
        QVERIFY2(!drawn[0].isNull() && drawn[0] == drawn[1], what);
    };
    drawnAlikeAfter("as first shown", [](QAbstractItemView &) {});
    drawnAlikeAfter("a name clicked", [&](QAbstractItemView &view) {
        const QRect fourth = view.visualRect(lists.names.index(3));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, fourth.center());
    });
    // Checked against the number as well, since two lists that both missed the click would still
    // look alike.
    QCOMPARE(lists.ours.currentIndex().row(), 3);
    QCOMPARE(lists.qts.currentIndex().row(), 3);
    drawnAlikeAfter("scrolled and clicked", [&](QAbstractItemView &view) {
        view.scrollTo(lists.names.index(30));
        // Height 100 falls in the eighth name in view, which covers 91 to 103.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(50, 100));
    });
    QCOMPARE(lists.ours.currentIndex().row(), lists.qts.currentIndex().row());
    drawnAlikeAfter(
        "moved by a key", [](QAbstractItemView &view) { QTest::keyClick(&view, Qt::Key_PageUp); });
    // Moves the focus off the view within the action, undoing the setFocus() made just before it.
    drawnAlikeAfter("without the focus", [&](QAbstractItemView &) { lists.window.setFocus(); });
    drawnAlikeAfter("disabled", [](QAbstractItemView &view) { view.setEnabled(false); });
    for (QAbstractItemView *view : lists.views())
        view->setEnabled(true);
    lists.names.refill(3);
    drawnAlikeAfter("refilled shorter", [](QAbstractItemView &) {});
    // Below the last name there is none to click.
    for (QAbstractItemView *view : lists.views()) {
        // Three names cover heights 0 to 38, so 41 is below the last and 37 is on it.
        QVERIFY(!view->indexAt(QPoint(50, 3 * ItemHeight + 2)).isValid());
        QVERIFY(view->indexAt(QPoint(50, 3 * ItemHeight - 2)).isValid());
    }
}

void NameListViewTest::aRefillAsksOnlyForTheNamesInView()
{
    TwoLists lists(10);
    // Qt's list would add its own questions to the same counter.
    lists.qts.setModel(nullptr);
    // Cleared only now, so that what was asked while the views were set up is left out.
    lists.names.asked = 0;
    lists.names.refill(1'000'000);
    QCoreApplication::processEvents();
    lists.ours.repaint();
    lists.ours.scrollTo(lists.names.index(999'999));
    lists.ours.repaint();
    // With the last name, row 999,999, at the bottom, the top row is 999,988. This shows that the
    // list really scrolled through the new names and did not keep the count low by standing still.
    QCOMPARE(lists.topRow(lists.ours), 1'000'000 - 12);
    // A few questions for each of the dozen names drawn, twice, and none for the rest.
    QVERIFY2(lists.names.asked < 1000, qPrintable(QString::number(lists.names.asked)));
}

QTEST_MAIN(NameListViewTest)
#include "name_list_view_test.moc"
