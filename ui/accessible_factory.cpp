#include "accessible_factory.h"

#include "Unit1.h"
#include "accessible_window_extents.h"
#include "dialog_buttons_accessible.h"
#include "label_text_accessible.h"
#include "name_list_accessible.h"
#include "name_list_view.h"

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>

namespace {

QAccessibleInterface *tovrinInterface(const QString &className, QObject *object)
{
    // Qt asks with each class name of the object in turn, its own first.
    if (className == QLatin1String(TForm1::staticMetaObject.className())) {
        // Qt takes a window that is a plain widget for a filler, not for a frame.
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Window);
    }
    if (className == QLatin1String(NameListView::staticMetaObject.className()))
        return new NameListAccessible(static_cast<NameListView *>(object));
    if (className == QLatin1String(QDialogButtonBox::staticMetaObject.className()))
        return new DialogButtonsAccessible(static_cast<QDialogButtonBox *>(object));
    if (className == QLatin1String(QLabel::staticMetaObject.className())) {
        auto *label = static_cast<QLabel *>(object);
        // A picture (the About box's) keeps Qt's own interface, an image.
        if (label->pixmap().isNull())
            return new LabelTextAccessible(label);
    }
    return nullptr;
}

} // namespace

void installAccessibleInterfaces()
{
    QAccessible::installFactory(tovrinInterface);
    answerWindowRelativeExtents(QCoreApplication::instance());
}
