#include "name_list_view.h"

#include <QFocusEvent>

void NameListView::focusInEvent(QFocusEvent *event)
{
    // A Qt view makes its first item current on any focus but the mouse's; Down would then
    // select the second name. Told it came by the mouse, it leaves the current item as it is.
    QFocusEvent asByTheMouse(event->type(), Qt::MouseFocusReason);
    QListView::focusInEvent(&asByTheMouse);
}
