#pragma once

#include <QMargins>

class QWidget;

// The frame that the window manager will draw around `window` (left, top, right, bottom, in the
// window's own pixels), asked for before the window is first mapped, so that it can be placed by
// its frame without a visible jump. Creates the native window if it has none yet. Empty margins
// where nobody answers: no X11, no window manager, or one that does not estimate frames.
QMargins expectedFrameExtents(QWidget &window);
