#pragma once

class QWidget;

// Moves `window`, before it is first shown, so that its frame as the window manager will draw it
// is centred on the screen; where no frame is known, its client area is centred.
void centreOnScreen(QWidget &window);
