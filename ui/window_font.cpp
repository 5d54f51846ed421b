#include "window_font.h"

#include <QFont>
#include <QWidget>

void applyWindowFont(QWidget *window)
{
    QFont face = window->font();
    face.setPixelSize(11);
    window->setFont(face);
}

void substituteFontFaces()
{
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
        { QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans") });
    QFont::insertSubstitutions(QStringLiteral("Times New Roman"),
        { QStringLiteral("Liberation Serif"), QStringLiteral("DejaVu Serif") });
}
