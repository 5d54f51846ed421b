#pragma once

#include <QMargins>

class QWidget;

// What the program tells an X11 window manager about a window before it is mapped, and what it
// asks of it. Everything here does nothing on other platforms.

// The frame that the window manager will draw around `window` (left, top, right, bottom, in the
// window's own pixels), asked for before the window is first mapped, so that it can be placed by
// its frame without a visible jump. Creates the native window if it has none yet. Empty margins
// where nobody answers: no X11, no window manager, or one that does not estimate frames.
QMargins expectedFrameExtents(QWidget &window);

// Asks for a border and a title bar without any button or window menu, keeping the functions Qt
// allows (moving, no closing). Qt asks for a title bar without buttons by allowing those
// functions only and naming no decorations, which some window managers (metacity) take for no
// frame at all when they estimate the frame in advance. Call before each showing of a created
// window, since Qt writes its own request when it creates the native window.
void askForTitleBarWithoutButtons(QWidget &window);
