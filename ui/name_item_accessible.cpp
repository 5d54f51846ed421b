#include "name_item_accessible.h"

#include <QAbstractItemView>
#include <QWindow>

NameItemAccessible::NameItemAccessible(QAbstractItemView *view, int row)
    : m_view(view)
    , m_row(row)
{
}

QModelIndex NameItemAccessible::index() const
{
    return m_view && m_view->model() ? m_view->model()->index(m_row, 0) : QModelIndex();
}

bool NameItemAccessible::isValid() const { return index().isValid(); }

QWindow *NameItemAccessible::window() const
{
    return m_view ? m_view->window()->windowHandle() : nullptr;
}

QAccessibleInterface *NameItemAccessible::parent() const
{
    return m_view ? QAccessible::queryAccessibleInterface(m_view) : nullptr;
}

QString NameItemAccessible::text(QAccessible::Text t) const
{
    if (t != QAccessible::Name)
        return {};
    return index().data(Qt::AccessibleTextRole).toString();
}

QRect NameItemAccessible::rect() const
{
    const QModelIndex at = index();
    if (!at.isValid())
        return {};
    const QRect shown = m_view->visualRect(at);
    return QRect(m_view->viewport()->mapToGlobal(shown.topLeft()), shown.size());
}

QAccessible::State NameItemAccessible::state() const
{
    QAccessible::State state;
    const QModelIndex at = index();
    if (!at.isValid()) {
        state.invalid = true;
        return state;
    }
    state.selectable = true;
    state.focusable = true;
    state.selected = isSelected();
    // Only while the list has the focus: the current name is no focused object once the focus
    // has gone on to another control.
    state.focused = m_view->hasFocus() && m_view->currentIndex() == at;
    state.disabled = !m_view->isEnabled();
    if (!m_view->viewport()->rect().intersects(m_view->visualRect(at)))
        state.offscreen = true;
    return state;
}

bool NameItemAccessible::isSelected() const
{
    const QModelIndex at = index();
    return at.isValid() && m_view->selectionModel() && m_view->selectionModel()->isSelected(at);
}

void *NameItemAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TableCellInterface)
        return static_cast<QAccessibleTableCellInterface *>(this);
    return nullptr;
}
