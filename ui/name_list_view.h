#pragma once

#include <QListView>

// The name list. The focus alone selects nothing and makes no name current, however it comes
// (a click, F6, the window becoming active again): the keyboard's own keys then start at the
// first name, so Down or Home selects it and a screen reader hears the list before any name.
class NameListView : public QListView
{
    Q_OBJECT
public:
    using QListView::QListView;

protected:
    void focusInEvent(QFocusEvent *event) override;
};
