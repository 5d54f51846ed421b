#pragma once

#include "printer.h"

#include <QFont>
#include <memory>

class QByteArray;
class QPageLayout;

// A printer whose every document is drawn by QPainter at 600 dots per inch on a PDF in memory and
// handed on whole only when it ends normally; a document thrown away reaches nothing. Where the
// documents go is up to the subclass.
class PdfDocumentPrinter : public Printer
{
public:
    PdfDocumentPrinter();
    ~PdfDocumentPrinter() override;

    void setFont(const QString &family, int points) override;
    void beginDocument() override;
    void endDocument() override;
    void abortDocument() noexcept override;
    void drawText(int x, int y, const QString &text) override;

protected:
    // Finds where the next document goes and returns its page, whose printable area is the
    // origin of the drawing; throws the error to show when the document cannot go anywhere.
    virtual QPageLayout documentLayout() = 0;

    // Hands on the bytes of a document that ended normally; throws when they are refused.
    virtual void submitDocument(const QByteArray &pdf) = 0;

private:
    struct Document;

    QFont m_font;
    std::unique_ptr<Document> m_document;
};
