#include "name_list_accessible.h"

#include "name_item_accessible.h"

#include <QAbstractItemView>

namespace {
// A screen reader asks about the rows it shows and speaks, a few dozen at a time; a tool that
// walks every row would otherwise keep an interface for each of a hundred thousand names.
constexpr qsizetype KeptItems = 512;
}

NameListAccessible::NameListAccessible(QAbstractItemView *view)
    : QAccessibleWidget(view, QAccessible::Table)
{
}

NameListAccessible::~NameListAccessible() { forgetItems(); }

QAbstractItemView *NameListAccessible::view() const
{
    return static_cast<QAbstractItemView *>(widget());
}

void NameListAccessible::forgetItems() const
{
    for (const QAccessible::Id id : std::as_const(m_items))
        QAccessible::deleteAccessibleInterface(id);
    m_items.clear();
}

QAccessible::State NameListAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    // While a name is current the focus is on that name; one object has it at a time.
    if (focusChild())
        state.focused = false;
    return state;
}

int NameListAccessible::rowCount() const
{
    return view()->model() ? view()->model()->rowCount(view()->rootIndex()) : 0;
}

int NameListAccessible::childCount() const { return rowCount(); }

QAccessibleInterface *NameListAccessible::child(int index) const
{
    if (index < 0 || index >= rowCount())
        return nullptr;
    if (const auto known = m_items.constFind(index); known != m_items.cend())
        return QAccessible::accessibleInterface(*known);
    if (m_items.size() >= KeptItems)
        forgetItems();
    auto *item = new NameItemAccessible(view(), index);
    m_items.insert(index, QAccessible::registerAccessibleInterface(item));
    return item;
}

int NameListAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    const auto *item = dynamic_cast<const NameItemAccessible *>(child);
    if (!item)
        return -1;
    const auto known = m_items.constFind(item->row());
    if (known == m_items.cend() || QAccessible::accessibleInterface(*known) != child)
        return -1;
    return item->row();
}

QAccessibleInterface *NameListAccessible::childAt(int x, int y) const
{
    const QPoint inViewport = view()->viewport()->mapFromGlobal(QPoint(x, y));
    const QModelIndex at = view()->indexAt(inViewport);
    return at.isValid() ? child(at.row()) : nullptr;
}

QAccessibleInterface *NameListAccessible::focusChild() const
{
    const QModelIndex current = view()->currentIndex();
    if (!view()->hasFocus() || !current.isValid())
        return nullptr;
    return child(current.row());
}

void *NameListAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessibleInterface *NameListAccessible::cellAt(int row, int column) const
{
    return column == 0 ? child(row) : nullptr;
}

QList<int> NameListAccessible::selectedRows() const
{
    QList<int> rows;
    if (const QItemSelectionModel *selection = view()->selectionModel()) {
        for (const QModelIndex &index : selection->selectedIndexes())
            rows.append(index.row());
    }
    return rows;
}

int NameListAccessible::selectedRowCount() const { return int(selectedRows().size()); }

int NameListAccessible::selectedCellCount() const { return selectedRowCount(); }

QList<QAccessibleInterface *> NameListAccessible::selectedCells() const
{
    QList<QAccessibleInterface *> cells;
    for (const int row : selectedRows())
        cells.append(child(row));
    return cells;
}

int NameListAccessible::selectedColumnCount() const
{
    return rowCount() > 0 && selectedRowCount() == rowCount() ? 1 : 0;
}

QList<int> NameListAccessible::selectedColumns() const
{
    return selectedColumnCount() ? QList<int> { 0 } : QList<int> {};
}

bool NameListAccessible::isColumnSelected(int column) const
{
    return column == 0 && selectedColumnCount() == 1;
}

bool NameListAccessible::isRowSelected(int row) const { return selectedRows().contains(row); }

bool NameListAccessible::selectRow(int row)
{
    if (row < 0 || row >= rowCount() || !view()->isEnabled())
        return false;
    // As a click would: the name becomes current and selected, and its entry is shown.
    view()->selectionModel()->setCurrentIndex(
        view()->model()->index(row, 0), QItemSelectionModel::ClearAndSelect);
    return true;
}

void NameListAccessible::modelChange(QAccessibleTableModelChangeEvent *)
{
    // The list is only ever refilled as a whole; what a row showed before is gone.
    forgetItems();
}
