#include "cups_pdf_printer.h"

#include "tovrin_error.h"

#include <QPageLayout>
#include <QPrinter>
#include <QPrinterInfo>
#include <cups/cups.h>
#include <memory>

namespace {

constexpr int ConnectTimeoutMs = 30000;

struct HttpClose
{
    void operator()(http_t *http) const { httpClose(http); }
};
using Connection = std::unique_ptr<http_t, HttpClose>;

struct DestinationFree
{
    void operator()(cups_dest_t *destination) const { cupsFreeDests(1, destination); }
};
using Destination = std::unique_ptr<cups_dest_t, DestinationFree>;

// A connection of our own to the scheduler that libcups has chosen for this thread. Connecting
// first tells a scheduler that cannot be reached from one without a default destination, which
// cupsGetNamedDest reports alike as "not found".
Connection connectToScheduler()
{
    return Connection(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
        ConnectTimeoutMs, nullptr));
}

bool succeeded(ipp_status_t status) { return status < IPP_STATUS_REDIRECTION_OTHER_SITE; }

QString invalidPrinter() { return QStringLiteral("Printer selected is not valid"); }

} // namespace

void CupsPdfPrinter::fail(const QString &message, const QString &diagnosis)
{
    m_lastCupsError = diagnosis.isNull() ? QString::fromUtf8(cupsLastErrorString()) : diagnosis;
    throw TovrinError(message);
}

void CupsPdfPrinter::failUnreachable()
{
    fail(invalidPrinter(),
        QStringLiteral("cannot connect to the scheduler at %1")
            .arg(QString::fromUtf8(cupsServer())));
}

QPageLayout CupsPdfPrinter::documentLayout()
{
    const Connection http = connectToScheduler();
    if (!http)
        failUnreachable();
    const Destination destination(cupsGetNamedDest(http.get(), nullptr, nullptr));
    if (!destination) {
        fail(cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND
                ? QStringLiteral("There is no default printer currently selected")
                : invalidPrinter());
    }
    // Qt reads the queue's default media and its printable area from the queue's PPD, as it did
    // when it printed the pages itself, so the blocks land where they always did.
    const QPrinterInfo info = QPrinterInfo::printerInfo(QString::fromUtf8(destination->name));
    if (info.isNull())
        fail(QStringLiteral("There is no default printer currently selected"));
    m_destination = destination->name;
    return QPrinter(info, QPrinter::HighResolution).pageLayout();
}

void CupsPdfPrinter::submitDocument(const QByteArray &pdf)
{
    const Connection http = connectToScheduler();
    if (!http)
        failUnreachable();
    const char *name = m_destination.constData();
    const int job = cupsCreateJob(http.get(), name, "", 0, nullptr);
    if (job == 0)
        fail(invalidPrinter());
    if (cupsStartDocument(http.get(), name, job, "", CUPS_FORMAT_PDF, 1) == HTTP_STATUS_CONTINUE) {
        const bool written = cupsWriteRequestData(http.get(), pdf.constData(), size_t(pdf.size()))
            == HTTP_STATUS_CONTINUE;
        // Finishing also reads the scheduler's answer, so it runs after a failed write too.
        if (succeeded(cupsFinishDocument(http.get(), name)) && written)
            return;
    }
    // A job that was created but never got its whole document would wait for it forever.
    const QString diagnosis = QString::fromUtf8(cupsLastErrorString());
    cupsCancelJob2(http.get(), name, job, 0);
    fail(invalidPrinter(), diagnosis);
}
