#pragma once

#include "pdf_document_printer.h"

#include <QByteArray>
#include <QString>

// The system's default CUPS destination, looked up for every document: each document is one job
// of application/pdf on it, drawn on its default media and submitted through libcups.
class CupsPdfPrinter : public PdfDocumentPrinter
{
public:
    // What CUPS said when it last refused something, for a person debugging; the user is shown
    // the error report's message instead.
    QString lastCupsError() const { return m_lastCupsError; }

protected:
    QPageLayout documentLayout() override;
    void submitDocument(const QByteArray &pdf) override;

private:
    // Throws `message`, keeping `diagnosis` or else libcups' last error for lastCupsError().
    [[noreturn]] void fail(const QString &message, const QString &diagnosis = QString());
    [[noreturn]] void failUnreachable();

    QByteArray m_destination;
    QString m_lastCupsError;
};
