#include "pdf_document_printer.h"

#include "tovrin_error.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>

namespace {
constexpr int DotsPerInch = 600;
}

// Destroyed in reverse order: the painter lets go of the writer before the writer of the buffer.
struct PdfDocumentPrinter::Document
{
    QBuffer buffer;
    QPdfWriter writer { &buffer };
    QPainter painter;
};

PdfDocumentPrinter::PdfDocumentPrinter() = default;
PdfDocumentPrinter::~PdfDocumentPrinter() { abortDocument(); }

void PdfDocumentPrinter::setFont(const QString &family, int points)
{
    m_font = QFont(family);
    m_font.setPointSize(points);
}

void PdfDocumentPrinter::beginDocument()
{
    if (m_document)
        throw TovrinError(QStringLiteral("Printing in progress"));
    const QPageLayout layout = documentLayout();
    auto document = std::make_unique<Document>();
    document->writer.setResolution(DotsPerInch);
    document->writer.setTitle(QString());
    if (!document->buffer.open(QIODevice::WriteOnly) || !document->writer.setPageLayout(layout)
        || !document->painter.begin(&document->writer))
        throw TovrinError(QStringLiteral("Printer selected is not valid"));
    document->painter.setFont(m_font);
    // Black on the white paper. The text is not drawn opaque: at 14 points a line box is taller
    // than the 100-dot line pitch, and an opaque box would wipe the descenders of the line above.
    document->painter.setPen(Qt::black);
    document->painter.setBackgroundMode(Qt::TransparentMode);
    m_document = std::move(document);
}

void PdfDocumentPrinter::endDocument()
{
    if (!m_document)
        return;
    // The document is closed before it is handed on, so a refused one leaves none open.
    const std::unique_ptr<Document> document = std::move(m_document);
    if (!document->painter.end())
        throw TovrinError(QStringLiteral("Printer selected is not valid"));
    submitDocument(document->buffer.data());
}

void PdfDocumentPrinter::abortDocument() noexcept { m_document.reset(); }

void PdfDocumentPrinter::drawText(int x, int y, const QString &text)
{
    if (!m_document)
        throw TovrinError(QStringLiteral("Printer selected is not valid"));
    QPainter &painter = m_document->painter;
    painter.drawText(QPoint(x, y + painter.fontMetrics().ascent()), text);
}
