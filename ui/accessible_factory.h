#pragma once

// Teaches Qt's accessibility the interfaces Tovrin gives its own controls: the main window as a
// frame, the name list as a table of names, labels of text with the text interface, and one
// focused object at a time; and corrects the places in a window that Qt's bridge tells a screen
// reader (accessible_window_extents.h). Call it once the application is made. Every window made
// afterwards uses them; calling it again changes nothing.
void installAccessibleInterfaces();
