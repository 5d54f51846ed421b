#include "name_list_view.h"

#include <QAccessible>
#include <QCursor>
#include <QFocusEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

NameListView::NameListView(QWidget *parent)
    : QAbstractItemView(parent)
{
    // Scrolled a name at a time, whatever the style prefers, as Qt's list view is by default.
    setVerticalScrollMode(ScrollPerItem);
}

int NameListView::rowCount() const { return model() ? model()->rowCount(rootIndex()) : 0; }

QModelIndex NameListView::indexOfRow(int row) const
{
    return row >= 0 && row < rowCount() ? model()->index(row, 0, rootIndex()) : QModelIndex();
}

int NameListView::measuredRowHeight() const
{
    // Every name has the height of the first: the model gives one size to all.
    if (const QModelIndex first = indexOfRow(0); first.isValid()) {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        if (const int height = itemDelegateForIndex(first)->sizeHint(option, first).height();
            height > 0)
            return height;
    }
    return fontMetrics().height();
}

int NameListView::rowsInView() const { return std::max(1, viewport()->height() / rowHeight()); }

int NameListView::topRow() const { return verticalScrollBar()->value(); }

int NameListView::verticalOffset() const { return topRow() * rowHeight(); }

int NameListView::rowAtY(int y) const
{
    const int contentY = y + verticalOffset();
    return contentY < 0 ? -1 : contentY / rowHeight();
}

QRect NameListView::visualRect(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex()
        || index.column() != 0)
        return QRect();
    const int height = rowHeight();
    return QRect(0, index.row() * height - verticalOffset(), viewport()->width(), height);
}

QModelIndex NameListView::indexAt(const QPoint &point) const
{
    if (point.x() < 0 || point.x() >= viewport()->width())
        return QModelIndex();
    return indexOfRow(rowAtY(point.y()));
}

void NameListView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    const QRect rect = visualRect(index);
    if (!rect.isValid())
        return;
    if (hint == EnsureVisible && viewport()->rect().contains(rect)) {
        viewport()->update(rect);
        return;
    }
    // As Qt's list view: a name out of view is brought to the edge it lies beyond.
    if (hint == EnsureVisible)
        hint = rect.top() < 0 ? PositionAtTop : PositionAtBottom;
    const int row = index.row();
    const int fitting = std::min(row + 1, rowsInView());
    int top = row;
    if (hint == PositionAtBottom)
        top = row - fitting + 1;
    else if (hint == PositionAtCenter)
        top = row - fitting / 2;
    // A refill's layout may still be waiting, and with it the scroll bar's range.
    executeDelayedItemsLayout();
    verticalScrollBar()->setValue(top);
}

QModelIndex NameListView::moveCursor(CursorAction action, Qt::KeyboardModifiers)
{
    const int count = rowCount();
    if (count == 0)
        return QModelIndex();
    const QModelIndex current = currentIndex();
    // With no name current any key goes to the first, End too.
    if (!current.isValid())
        return indexOfRow(0);
    const int row = current.row();
    // A page is one name fewer than the view shows whole, so the name at its edge stays in view.
    const int page = std::max(1, (viewport()->height() - rowHeight()) / rowHeight());
    switch (action) {
    case MoveUp:
    case MovePrevious:
        return indexOfRow(std::max(0, row - 1));
    case MoveDown:
    case MoveNext:
        return indexOfRow(std::min(count - 1, row + 1));
    case MovePageUp:
        return indexOfRow(std::max(0, row - page));
    case MovePageDown:
        return indexOfRow(std::min(count - 1, row + page));
    case MoveHome:
        return indexOfRow(0);
    case MoveEnd:
        return indexOfRow(count - 1);
    case MoveLeft:
    case MoveRight:
        break;
    }
    return current;
}

void NameListView::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    if (!selectionModel())
        return;
    const QRect inView = rect.normalized();
    const int last = rowCount() - 1;
    const int first = std::max(0, rowAtY(inView.top()));
    const int end = std::min(last, rowAtY(inView.bottom()));
    QItemSelection selection;
    if (first <= end && inView.right() >= 0 && inView.left() < viewport()->width())
        selection.select(indexOfRow(first), indexOfRow(end));
    selectionModel()->select(selection, command);
}

QRegion NameListView::visualRegionForSelection(const QItemSelection &selection) const
{
    QRegion region;
    const int height = rowHeight();
    const int offset = verticalOffset();
    for (const QItemSelectionRange &range : selection) {
        if (!range.isValid() || range.parent() != rootIndex() || range.left() > 0)
            continue;
        // Only the part in view: a range may hold a million names.
        const int top = std::max(range.top(), rowAtY(0));
        const int bottom = std::min(range.bottom(), rowAtY(viewport()->height()));
        if (top <= bottom)
            region += QRect(
                0, top * height - offset, viewport()->width(), (bottom - top + 1) * height);
    }
    return region;
}

void NameListView::updateGeometries()
{
    // Measured here, at every layout, rather than for each name drawn.
    m_rowHeight = measuredRowHeight();
    const int count = rowCount();
    const int inView = rowsInView();
    QScrollBar *bar = verticalScrollBar();
    bar->setSingleStep(1);
    bar->setPageStep(inView);
    bar->setRange(0, std::max(0, count - inView));
    horizontalScrollBar()->setRange(0, 0);
    QAbstractItemView::updateGeometries();
}

void NameListView::scrollContentsBy(int dx, int dy)
{
    // The scroll bar counts names; the viewport moves by their height.
    QAbstractItemView::scrollContentsBy(dx, dy * rowHeight());
}

void NameListView::paintEvent(QPaintEvent *event)
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    QPainter painter(viewport());
    const QModelIndex current = currentIndex();
    const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    const QStyle::State state = option.state;
    const bool enabled = (state & QStyle::State_Enabled) != 0;
    // The name under the pointer, which the view repaints as the pointer moves.
    const QModelIndex hover = viewport()->underMouse()
        ? indexAt(viewport()->mapFromGlobal(QCursor::pos()))
        : QModelIndex();
    const QRect area = event->rect();
    const int first = std::max(0, rowAtY(area.top()));
    const int last = std::min(rowCount() - 1, rowAtY(area.bottom()));
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = indexOfRow(row);
        option.rect = visualRect(index);
        option.state = state;
        if (selectionModel() && selectionModel()->isSelected(index))
            option.state |= QStyle::State_Selected;
        if (enabled) {
            const bool itemEnabled = (model()->flags(index) & Qt::ItemIsEnabled) != 0;
            if (!itemEnabled)
                option.state &= ~QStyle::State_Enabled;
            option.palette.setCurrentColorGroup(
                itemEnabled ? QPalette::Normal : QPalette::Disabled);
        }
        if (focus && current == index)
            option.state |= QStyle::State_HasFocus;
        if (index == hover)
            option.state |= QStyle::State_MouseOver;
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
}

void NameListView::focusInEvent(QFocusEvent *event)
{
    // A Qt view makes its first item current on any focus but the mouse's; Down would then
    // select the second name. Told it came by the mouse, it leaves the current item as it is.
    QFocusEvent asByTheMouse(event->type(), Qt::MouseFocusReason);
    QAbstractItemView::focusInEvent(&asByTheMouse);
}

void NameListView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    // A screen reader follows the focus from name to name, as in Qt's own list.
    if (QAccessible::isActive() && current.isValid() && hasFocus()) {
        QAccessibleEvent focused(this, QAccessible::Focus);
        focused.setChild(current.row());
        QAccessible::updateAccessibility(&focused);
    }
    QAbstractItemView::currentChanged(current, previous);
}

void NameListView::selectionChanged(
    const QItemSelection &selected, const QItemSelection &deselected)
{
    if (QAccessible::isActive()) {
        // The first name of what was selected, without listing a range of a million names.
        if (const QModelIndex name
            = selected.isEmpty() ? QModelIndex() : QModelIndex(selected.first().topLeft());
            name.isValid()) {
            QAccessibleEvent added(this, QAccessible::SelectionAdd);
            added.setChild(name.row());
            QAccessible::updateAccessibility(&added);
        }
    }
    QAbstractItemView::selectionChanged(selected, deselected);
}

void NameListView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    scheduleDelayedItemsLayout();
}

void NameListView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    scheduleDelayedItemsLayout();
}
