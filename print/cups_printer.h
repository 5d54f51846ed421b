#pragma once

#include "printer.h"

#include <QFont>
#include <memory>

class QPainter;
class QPrinter;

// The system's default printer through Qt's print support (CUPS on Linux), at 600 dots per inch.
class CupsPrinter : public Printer
{
public:
    CupsPrinter();
    ~CupsPrinter() override;

    void setFont(const QString &family, int points) override;
    void beginDocument() override;
    void endDocument() override;
    void abortDocument() noexcept override;
    void drawText(int x, int y, const QString &text) override;

protected:
    // The printer a new document goes to: the default one, or "There is no default printer
    // currently selected". Another output (a PDF file, say) draws the same way.
    virtual std::unique_ptr<QPrinter> documentPrinter();

private:
    QFont m_font;
    std::unique_ptr<QPrinter> m_printer;
    std::unique_ptr<QPainter> m_painter;
};
