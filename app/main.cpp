#include "Unit1.h"
#include "Unit2.h"
#include "accessible_factory.h"
#include "cups_pdf_printer.h"
#include "file_system.h"
#include "message_boxes.h"
#include "ordered_input_application.h"
#include "window_font.h"
#include "window_placement.h"
#include "window_resources.h"

int main(int argc, char *argv[])
{
    setUpMemoryAllocator();
    preferX11WhereWindowsCanBePlaced();
    OrderedInputApplication application(argc, argv);
    installAccessibleInterfaces();
    // Docks and task switchers match the windows to the menu entry, and so to its icon, by it.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.tovrin"));
    loadWindowResources();
    substituteFontFaces();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/pictures/tovrin.png")));

    FileSystem files;
    MessageBoxes messages;
    CupsPdfPrinter printer;
    TForm1 Form1(files, messages, printer);
    TFormAboutBox FormAboutBox(messages);
    Form1.setAboutBox(&FormAboutBox);

    centreOnScreen(Form1);
    Form1.show();
    return application.exec();
}
