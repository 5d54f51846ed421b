#pragma once

#include <QString>

// What printing needs of a printer: documents begun and ended one after another, each a job of
// its own, and text drawn at printer dots in one font.
class Printer
{
public:
    virtual ~Printer() = default;

    // The font of every later text; its size holds in points on paper. Touches no printer.
    virtual void setFont(const QString &family, int points) = 0;

    // Begins a document on the default printer: "There is no default printer currently
    // selected", "Printer selected is not valid" or "Printing in progress" when it cannot.
    virtual void beginDocument() = 0;

    // Ends the open document, handing it to the printer: "Printer selected is not valid" when the
    // printer refuses it. The document is closed either way.
    virtual void endDocument() = 0;

    // Throws the open document away, so that the next one can begin.
    virtual void abortDocument() noexcept = 0;

    // Draws `text` with the top of its line at (x, y) dots from the printable area's top left.
    virtual void drawText(int x, int y, const QString &text) = 0;
};
