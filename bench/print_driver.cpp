// Print List through PrintRun onto a printer that writes PDF files, one file per document (the
// run ends and begins a document every four entries), in the working folder it is started in.
//   tovrin_bench_print OUTPUT_FOLDER ROUNDS COUNT...
// Each round prints the first COUNT entries of the master list for every COUNT, after one
// untimed run that loads the fonts, and prints "print_<COUNT>_ms_per_entry" with every round's
// time per entry.
#include "bench_support.h"
#include "entry_file.h"
#include "file_system.h"
#include "master_list.h"
#include "pdf_document_printer.h"
#include "print_run.h"
#include "tovrin_error.h"
#include "window_font.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPageLayout>
#include <cstdio>
#include <map>

namespace {

// The files as the program reaches them: one for the whole run, as the program has one.
FileSystem fileSystem;

// The real printer's drawing, each document saved as a PDF file of its own on A4.
class PdfPrinter : public PdfDocumentPrinter
{
public:
    explicit PdfPrinter(const QString &folder)
        : m_folder(folder)
    {
    }

    int documents() const { return m_documents; }

protected:
    QPageLayout documentLayout() override
    {
        return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
            QMarginsF(10, 10, 10, 10), QPageLayout::Point);
    }
    void submitDocument(const QByteArray &pdf) override
    {
        QFile file(QStringLiteral("%1/document-%2.pdf")
                       .arg(m_folder)
                       .arg(++m_documents, 5, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size())
            throw TovrinError(QStringLiteral("Printer selected is not valid"));
    }

private:
    QString m_folder;
    int m_documents = 0;
};

// Prints the first `count` names as the main window's Print List does; milliseconds per entry.
double printFirst(const QStringList &names, int count, const QString &folder)
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    PdfPrinter printer(folder);
    printer.setFont(QStringLiteral("Times New Roman"), 14);
    const auto start = Bench::Clock::now();
    PrintRun run(printer);
    for (int i = 0; i < count; ++i)
        run.printEntry(readEntry(fileSystem, names[i]), i);
    run.finish();
    const double elapsed = Bench::millisecondsSince(start);
    if (printer.documents() != (count + 3) / 4)
        qFatal("%d documents for %d entries", printer.documents(), count);
    return elapsed / count;
}

} // namespace

int main(int argc, char *argv[])
{
    Bench::useOffscreenUnlessSet();
    QApplication application(argc, argv);
    substituteFontFaces();
    const QStringList args = application.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: tovrin_bench_print OUTPUT_FOLDER ROUNDS COUNT...\n");
        return 2;
    }
    const QString output = args[1];
    const int rounds = args[2].toInt();
    QList<int> counts;
    for (qsizetype k = 3; k < args.size(); ++k)
        counts.append(args[k].toInt());
    try {
        MasterList list(fileSystem);
        list.load(QStringLiteral(".\\Data\\masterlist.tvx"));
        const QStringList names = list.names();
        for (int count : counts) {
            if (count > names.size())
                qFatal("only %lld names listed", static_cast<long long>(names.size()));
        }
        printFirst(names, 8, output);
        std::map<int, QList<double>> perEntry;
        for (int round = 0; round < rounds; ++round) {
            for (int count : counts)
                perEntry[count].append(printFirst(names, count, output));
        }
        for (const auto &[count, samples] : perEntry) {
            std::printf("print_%d_ms_per_entry", count);
            for (double sample : samples)
                std::printf(" %.4f", sample);
            std::printf("\n");
        }
    } catch (const TovrinError &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    // TOVRIN_BENCH_KEEP_PDF keeps the last run's files to look at.
    if (qEnvironmentVariableIsEmpty("TOVRIN_BENCH_KEEP_PDF"))
        QDir(output).removeRecursively();
    return 0;
}
