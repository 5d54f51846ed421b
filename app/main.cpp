#include "Unit1.h"
#include "Unit2.h"
#include "cups_printer.h"
#include "message_boxes.h"
#include "window_font.h"
#include "window_resources.h"

#include <QApplication>
#include <QScreen>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    loadWindowResources();
    substituteFontFaces();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/pictures/tovrin.png")));

    MessageBoxes messages;
    CupsPrinter printer;
    TForm1 Form1(messages, printer);
    TFormAboutBox FormAboutBox(messages);
    Form1.setAboutBox(&FormAboutBox);

    Form1.move(Form1.screen()->availableGeometry().center() - Form1.rect().center());
    Form1.show();
    return application.exec();
}
