#include "Unit1.h"
#include "Unit2.h"
#include "accessible_factory.h"
#include "byte_text.h"
#include "cups_pdf_printer.h"
#include "file_system.h"
#include "message_boxes.h"
#include "ordered_input_application.h"
#include "window_font.h"
#include "window_placement.h"
#include "window_resources.h"

#include <cstring>
#include <optional>

namespace {

// The name of --show NAME or --show=NAME, taken as bytes as every name in Data is; none without
// one. Read before Qt takes its own options out: a name such as "-reverse" (no last name) would
// be one of them, so a program that starts Tovrin with any name passes --show=NAME.
std::optional<EntryName> nameToShow(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--show=", 7) == 0)
            return textFromBytes(argv[i] + 7);
        if (std::strcmp(argv[i], "--show") == 0 && i + 1 < argc)
            return textFromBytes(argv[i + 1]);
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char *argv[])
{
    setUpMemoryAllocator();
    const std::optional<EntryName> shown = nameToShow(argc, argv);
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
    // Started by the desktop's search with a contact chosen there.
    if (shown)
        Form1.showAsClicked(*shown);
    return application.exec();
}
