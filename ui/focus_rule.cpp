#include "focus_rule.h"

QWidget *firstEnabledTabStop(QWidget &window)
{
    // The focus chain starts at the window and holds the tab stops in their tab order.
    for (QWidget *widget = window.nextInFocusChain(); widget != &window;
         widget = widget->nextInFocusChain()) {
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled()
            && widget->isVisibleTo(&window) && widget->window() == &window)
            return widget;
    }
    return nullptr;
}

FocusHandOver::FocusHandOver(QWidget &window)
    : m_window(window)
    , m_focus(window.focusWidget())
{
}

FocusHandOver::~FocusHandOver()
{
    // Qt has already moved the focus away from a control disabled while it had it.
    if (!m_focus || (m_focus->isEnabled() && m_window.focusWidget() == m_focus))
        return;
    if (QWidget *first = firstEnabledTabStop(m_window))
        first->setFocus(Qt::OtherFocusReason);
}
