#pragma once

#include <QIcon>

// The Print List button's picture: the left cell of the two-cell printer bitmap for the normal
// look, the right one for the disabled look, the bottom-left pixel's colour transparent.
QIcon printerGlyph();
