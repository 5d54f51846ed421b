#include "dialog_buttons_accessible.h"

#include <QApplication>
#include <QDialogButtonBox>

DialogButtonsAccessible::DialogButtonsAccessible(QDialogButtonBox *buttons)
    : QAccessibleWidget(buttons, QAccessible::Grouping)
{
}

QAccessible::State DialogButtonsAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.focused = QApplication::focusWidget() == widget();
    return state;
}
