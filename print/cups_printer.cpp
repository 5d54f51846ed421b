#include "cups_printer.h"

#include "tovrin_error.h"

#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

namespace {
constexpr int DotsPerInch = 600;
}

CupsPrinter::CupsPrinter() = default;
CupsPrinter::~CupsPrinter() { abortDocument(); }

void CupsPrinter::setFont(const QString &family, int points)
{
    m_font = QFont(family);
    m_font.setPointSize(points);
}

std::unique_ptr<QPrinter> CupsPrinter::documentPrinter()
{
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull())
        throw TovrinError(QStringLiteral("There is no default printer currently selected"));
    return std::make_unique<QPrinter>(info, QPrinter::HighResolution);
}

void CupsPrinter::beginDocument()
{
    if (m_painter)
        throw TovrinError(QStringLiteral("Printing in progress"));
    auto printer = documentPrinter();
    printer->setResolution(DotsPerInch);
    printer->setDocName(QString());
    auto painter = std::make_unique<QPainter>();
    if (!printer->isValid() || !painter->begin(printer.get()))
        throw TovrinError(QStringLiteral("Printer selected is not valid"));
    painter->setFont(m_font);
    // Black on the white paper. The text is not drawn opaque: at 14 points a line box is taller
    // than the 100-dot line pitch, and an opaque box would wipe the descenders of the line above.
    painter->setPen(Qt::black);
    painter->setBackgroundMode(Qt::TransparentMode);
    m_printer = std::move(printer);
    m_painter = std::move(painter);
}

void CupsPrinter::endDocument()
{
    if (!m_painter)
        return;
    m_painter->end();
    m_painter.reset();
    m_printer.reset();
}

void CupsPrinter::abortDocument() noexcept
{
    if (!m_painter)
        return;
    m_printer->abort();
    m_painter->end();
    m_painter.reset();
    m_printer.reset();
}

void CupsPrinter::drawText(int x, int y, const QString &text)
{
    if (!m_painter)
        throw TovrinError(QStringLiteral("Printer selected is not valid"));
    m_painter->drawText(QPoint(x, y + m_painter->fontMetrics().ascent()), text);
}
