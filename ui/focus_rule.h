#pragma once

#include <QPointer>
#include <QWidget>

// The first control of `window` in tab order that Tab can reach and that is enabled and not
// hidden; nullptr when there is none.
QWidget *firstEnabledTabStop(QWidget &window);

// Kept for the length of one event handler. When the handler has disabled the control that had
// the focus, the focus goes to the first enabled tab stop as the handler left the window. Qt
// hands the focus on at the moment of disabling, to whatever control follows at that moment:
// New Entry disables three buttons one by one and would leave the focus on Print List.
class FocusHandOver
{
public:
    explicit FocusHandOver(QWidget &window);
    ~FocusHandOver();
    FocusHandOver(const FocusHandOver &) = delete;
    FocusHandOver &operator=(const FocusHandOver &) = delete;

private:
    QWidget &m_window;
    QPointer<QWidget> m_focus;
};
