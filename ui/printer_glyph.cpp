#include "printer_glyph.h"

#include <QImage>
#include <QPixmap>

QIcon printerGlyph()
{
    QImage cells
        = QImage(QStringLiteral(":/pictures/printer.bmp")).convertToFormat(QImage::Format_ARGB32);
    const QRgb transparent = cells.pixel(0, cells.height() - 1);
    for (int y = 0; y < cells.height(); ++y)
        for (int x = 0; x < cells.width(); ++x)
            if (cells.pixel(x, y) == transparent)
                cells.setPixel(x, y, qRgba(0, 0, 0, 0));
    const int cell = cells.height();
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(cells.copy(0, 0, cell, cell)), QIcon::Normal);
    icon.addPixmap(QPixmap::fromImage(cells.copy(cell, 0, cell, cell)), QIcon::Disabled);
    return icon;
}
