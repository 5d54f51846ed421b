#include "window_placement.h"

#include "window_manager_hints.h"

#include <QScreen>
#include <QWidget>

void centreOnScreen(QWidget &window)
{
    const QMargins frame = expectedFrameExtents(window);
    QRect outer(QPoint(), window.size().grownBy(frame));
    outer.moveCenter(window.screen()->availableGeometry().center());
    // A window's geometry is its client area, whatever Qt knows of the frame at this moment.
    window.setGeometry(outer.marginsRemoved(frame));
}

void preferX11WhereWindowsCanBePlaced()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
}
