// PrivateCups: a throw-away CUPS scheduler for print tests.
//
// Each instance creates a temporary folder, writes a cupsd.conf and a
// cups-files.conf that keep everything (socket, spool, cache, state, logs)
// inside that folder, and runs /usr/sbin/cupsd in the foreground as a child
// process. The machine's own scheduler and its queues are never touched: all
// tools are run with CUPS_SERVER=<folder>/cups.sock.
//
// With withQueue == true a raw queue "TestPrinter" (device file:///dev/null)
// is created and made the default destination. The scheduler keeps every
// submitted document in its spool folder (PreserveJobFiles), so a test can
// read back the exact bytes a program sent to the printer; a raw queue runs
// no filters, so for a Qt program that is the PDF Qt produced.
//
// Talking to it from the same process:
//   Qt's CUPS print support and the program's own printer both go through
//   libcups, which reads the CUPS_SERVER environment variable once per thread,
//   on its first use there, and keeps the value. Call exportServer() BEFORE
//   the first QPrinterInfo / QPrinter / libcups use in the thread
//   (QGuiApplication creation itself is fine). exportServer()
//   also tells an already initialised libcups about the new server; see the
//   comment at exportServer() for what that does and does not cover.
//   Run such tests with QT_QPA_PLATFORM=offscreen.
//
// Requirements: running as root (cupsd must start as root to drop to user
// lp), cupsd, lpadmin, lpstat, cupsreject and the poppler tools pdftotext, pdfinfo,
// pdffonts. skipReason() says what is missing; use it with QSKIP.
//
// Set TOVRIN_KEEP_CUPS_DIR=1 to keep the temporary folder for inspection
// (its path is printed with qInfo()).

#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class PrivateCups
{
public:
    // One word as pdftotext -bbox reports it. Coordinates are PDF points
    // (1/72 inch) measured from the top-left corner of the page; page counts
    // from 1.
    struct PdfWord
    {
        QString text;
        double xMin = 0;
        double yMin = 0;
        double xMax = 0;
        double yMax = 0;
        int page = 0;
    };

    static constexpr const char *kQueueName = "TestPrinter";

    // `extraConfig` is appended to cupsd.conf (a limit to provoke a refusal, say).
    explicit PrivateCups(bool withQueue = true, const QByteArray &extraConfig = QByteArray());
    ~PrivateCups();

    PrivateCups(const PrivateCups &) = delete;
    PrivateCups &operator=(const PrivateCups &) = delete;

    // True when the scheduler answers and (if asked for) the queue exists.
    bool isRunning() const;
    // Empty when all went well; otherwise what failed, including the tail of
    // the scheduler's error log when there is one.
    QString error() const;
    QString socketPath() const;
    QString spoolDir() const;
    QString rootDir() const;

    // Adds a raw queue with device file:///dev/null; optionally makes it the
    // default destination. Returns false (and sets error()) on failure.
    bool addQueue(const QString &name = QString::fromLatin1(kQueueName), bool makeDefault = true);

    // Makes the queue refuse new jobs (cupsreject), as a printer taken out of service does.
    bool rejectJobs(const QString &name = QString::fromLatin1(kQueueName));
    // Deletes the queue (lpadmin -x) with its jobs.
    bool removeQueue(const QString &name = QString::fromLatin1(kQueueName));
    // Stops the scheduler now, as a scheduler that goes away does; its socket stays unanswered.
    void stop();

    // Sets CUPS_SERVER for this process to socketPath(). Must happen before
    // the first QPrinterInfo/QPrinter use in the process, because libcups
    // caches the server name on first use. It additionally resets libcups'
    // cached server for the calling thread (cupsSetServer, resolved at run
    // time from libcups.so.2), so a later fixture in the same process is
    // picked up by code running in the same thread.
    void exportServer() const;

    // Empty when the rig can run here; otherwise the reason it cannot.
    static QString skipReason();

    // Waits (bounded by timeoutMs) until at least expectedCount jobs are
    // completed and none is still pending, then returns the spool document
    // files (d<job>-<doc>) of the completed jobs, ordered by job number and
    // document number. On timeout it returns what is there and sets error().
    QStringList completedJobFiles(int expectedCount, int timeoutMs = 20000);

    // All jobs known to the scheduler, completed or not; -1 on failure.
    int jobCount() const;
    // Jobs not completed, cancelled or aborted yet (held, pending, printing); -1 on failure.
    int pendingJobCount() const;

    // pdftotext -bbox output, parsed. Empty on failure.
    static QList<PdfWord> pdfWords(const QString &pdfPath);
    // "Pages:" from pdfinfo; -1 on failure.
    static int pdfPageCount(const QString &pdfPath);
    // Plain output of pdffonts (empty on failure).
    static QString pdfFonts(const QString &pdfPath);

private:
    struct ToolResult
    {
        int exitCode = -1;
        QString out;
        QString err;
        bool ok() const { return exitCode == 0; }
    };

    ToolResult runCupsTool(const QString &program, const QStringList &args) const;
    static ToolResult runTool(const QString &program, const QStringList &args,
        const QStringList &extraEnv = {}, int timeoutMs = 10000);
    bool writeConfig();
    bool startScheduler();
    bool waitForScheduler(int timeoutMs);
    void stopScheduler();
    void fail(const QString &what);
    QString errorLogTail() const;
    QList<int> jobIds(const QString &which) const;

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_cupsd;
    QString m_error;
    bool m_running = false;
    bool m_withQueue = false;
    bool m_queueOk = false;
    QByteArray m_extraConfig;
};
