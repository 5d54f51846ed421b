#pragma once

class QWidget;

// Moves `window`, before it is first shown, so that its frame as the window manager will draw it
// is centred on the screen; where no frame is known, its client area is centred.
void centreOnScreen(QWidget &window);

// Before the application is made: where the user has chosen no platform (QT_QPA_PLATFORM) and an
// X server is there (XWayland on a Wayland desktop), the windows go on X11. A Wayland client
// cannot place its own windows, and Qt picks Wayland on a Wayland desktop when it can.
void preferX11WhereWindowsCanBePlaced();
