#pragma once

class QObject;

// Qt 6.4's AT-SPI bridge gives a control's place in its window by moving the left and top edges of
// its rectangle on the screen by the window's position while keeping the right and bottom ones, so
// every control grows by the window's distance from the screen's corner; and above a dialog's
// controls it finds no window at all. Once made (a child of `application`), this stands in front
// of the bridge on the accessibility bus whenever accessibility comes on: it answers a control's
// extents, position and whether it contains a point, in window and in parent coordinates, from the
// same rectangles the bridge gives for the screen, and hands every other message to the bridge.
// Making it again changes nothing.
void answerWindowRelativeExtents(QObject *application);
