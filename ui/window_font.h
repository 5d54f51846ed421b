#pragma once

class QWidget;

// The windows' face at its smallest size: 11-pixel letters on 13-pixel lines. The layouts name
// the face; the application maps it to one this system has.
void applyWindowFont(QWidget *window);

// Maps the faces the layouts and the printer name to faces of the same kind and metrics.
void substituteFontFaces();
