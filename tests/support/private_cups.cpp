#include "private_cups.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QXmlStreamReader>

#include <algorithm>
#include <csignal>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

constexpr int kStartTimeoutMs = 10000;
constexpr int kPollMs = 50;
// sizeof(sockaddr_un::sun_path) is 108 on Linux, including the final NUL.
constexpr int kMaxSocketPath = 107;

QString findTool(const QString &name)
{
    QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(name,
            { QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin"),
                QStringLiteral("/bin") });
    return found;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

// Job ids as lpstat -o prints them: "<queue>-<number>  <user>  <size>  <date>".
int jobNumberFromLine(const QString &line)
{
    const QString first = line.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    const int dash = first.lastIndexOf(QLatin1Char('-'));
    if (dash < 0)
        return -1;
    bool ok = false;
    const int n = first.mid(dash + 1).toInt(&ok);
    return ok ? n : -1;
}

} // namespace

PrivateCups::PrivateCups(bool withQueue, const QByteArray &extraConfig)
    : m_dir(QDir::tempPath() + QStringLiteral("/tovrin-cups-XXXXXX"))
    , m_withQueue(withQueue)
    , m_extraConfig(extraConfig)
{
    const QString reason = skipReason();
    if (!reason.isEmpty()) {
        fail(reason);
        return;
    }
    if (!m_dir.isValid()) {
        fail(QStringLiteral("cannot create temporary folder: ") + m_dir.errorString());
        return;
    }
    if (qEnvironmentVariableIntValue("TOVRIN_KEEP_CUPS_DIR") != 0) {
        m_dir.setAutoRemove(false);
        qInfo() << "PrivateCups folder kept:" << m_dir.path();
    }
    if (socketPath().toLocal8Bit().size() > kMaxSocketPath) {
        fail(QStringLiteral("socket path too long for a Unix socket: ") + socketPath());
        return;
    }
    if (!writeConfig() || !startScheduler() || !waitForScheduler(kStartTimeoutMs))
        return;
    m_running = true;
    if (withQueue)
        m_queueOk = addQueue();
}

PrivateCups::~PrivateCups() { stopScheduler(); }

bool PrivateCups::isRunning() const
{
    if (!m_running || !m_cupsd)
        return false;
    // Lets QProcess notice an exit that happened since the last look.
    m_cupsd->waitForFinished(0);
    return m_cupsd->state() == QProcess::Running && (!m_withQueue || m_queueOk);
}

QString PrivateCups::error() const { return m_error; }

QString PrivateCups::rootDir() const { return m_dir.path(); }

QString PrivateCups::socketPath() const { return m_dir.filePath(QStringLiteral("cups.sock")); }

QString PrivateCups::spoolDir() const { return m_dir.filePath(QStringLiteral("spool")); }

void PrivateCups::fail(const QString &what)
{
    if (!m_error.isEmpty())
        m_error += QLatin1Char('\n');
    m_error += what;
}

QString PrivateCups::skipReason()
{
    if (::geteuid() != 0)
        return QStringLiteral(
            "private CUPS scheduler needs root (cupsd starts as root and drops to lp)");
    if (!::getpwnam("lp"))
        return QStringLiteral("no user 'lp' on this machine");
    const QStringList tools = { QStringLiteral("cupsd"), QStringLiteral("lpadmin"),
        QStringLiteral("lpstat"), QStringLiteral("cupsreject"), QStringLiteral("pdftotext"),
        QStringLiteral("pdfinfo"), QStringLiteral("pdffonts"), QStringLiteral("chown") };
    QStringList missing;
    for (const QString &t : tools) {
        if (findTool(t).isEmpty())
            missing << t;
    }
    if (!missing.isEmpty())
        return QStringLiteral("missing tools: ") + missing.join(QStringLiteral(", "));
    if (!QFileInfo(QStringLiteral("/usr/lib/cups")).isDir())
        return QStringLiteral("/usr/lib/cups (CUPS server binaries) not found");
    return {};
}

bool PrivateCups::writeConfig()
{
    const QString root = m_dir.path();
    // cupsd does not start without spool, cache, state and tmp; log is where
    // its error_log goes, which error() quotes. ppd/ it creates itself.
    for (const char *sub : { "spool", "cache", "state", "log", "tmp" }) {
        if (!QDir(root).mkpath(QString::fromLatin1(sub))) {
            fail(QStringLiteral("cannot create %1/%2").arg(root, QString::fromLatin1(sub)));
            return false;
        }
    }

    const QByteArray r = QFile::encodeName(root);
    const QByteArray allowAll = "  Order allow,deny\n  Allow all\n";
    const QByteArray cupsd = "LogLevel warn\n"
                             "Listen "
        + r
        + "/cups.sock\n"
          "Browsing No\n"
          "BrowseLocalProtocols none\n"
          "DefaultAuthType None\n"
          "WebInterface No\n"
          "PreserveJobFiles Yes\n"
          "PreserveJobHistory Yes\n"
          "MaxJobs 0\n"
          "<Location />\n"
        + allowAll
        + "</Location>\n"
          "<Location /admin>\n"
        + allowAll
        + "</Location>\n"
          "<Location /admin/conf>\n"
        + allowAll
        + "</Location>\n"
          "<Location /admin/log>\n"
        + allowAll
        + "</Location>\n"
          "<Policy default>\n"
          "  JobPrivateAccess all\n"
          "  JobPrivateValues none\n"
          "  SubscriptionPrivateAccess all\n"
          "  SubscriptionPrivateValues none\n"
          "  <Limit All>\n"
          "    Order deny,allow\n"
          "  </Limit>\n"
          "</Policy>\n"
        + m_extraConfig;
    const QByteArray files = "ServerRoot " + r
        + "\n"
          "RequestRoot "
        + r
        + "/spool\n"
          "CacheDir "
        + r
        + "/cache\n"
          "StateDir "
        + r
        + "/state\n"
          "TempDir "
        + r
        + "/tmp\n"
          "AccessLog "
        + r
        + "/log/access_log\n"
          "ErrorLog "
        + r
        + "/log/error_log\n"
          "PageLog "
        + r
        + "/log/page_log\n"
          "User lp\n"
          "Group lp\n"
          "SystemGroup root\n"
          "ServerBin /usr/lib/cups\n"
          "DataDir /usr/share/cups\n";
    if (!writeFile(m_dir.filePath(QStringLiteral("cupsd.conf")), cupsd)
        || !writeFile(m_dir.filePath(QStringLiteral("cups-files.conf")), files)) {
        fail(QStringLiteral("cannot write configuration into ") + root);
        return false;
    }

    const ToolResult chown = runTool(
        findTool(QStringLiteral("chown")), { QStringLiteral("-R"), QStringLiteral("lp:lp"), root });
    if (!chown.ok()) {
        fail(QStringLiteral("chown -R lp:lp failed: ") + chown.err);
        return false;
    }
    return true;
}

bool PrivateCups::startScheduler()
{
    m_cupsd = std::make_unique<QProcess>();
    m_cupsd->setProgram(findTool(QStringLiteral("cupsd")));
    m_cupsd->setArguments(
        { QStringLiteral("-f"), QStringLiteral("-c"), m_dir.filePath(QStringLiteral("cupsd.conf")),
            QStringLiteral("-s"), m_dir.filePath(QStringLiteral("cups-files.conf")) });
    m_cupsd->setWorkingDirectory(m_dir.path());
    // Console output goes to a file so a full pipe can never block cupsd.
    m_cupsd->setStandardOutputFile(m_dir.filePath(QStringLiteral("log/console")));
    m_cupsd->setStandardErrorFile(m_dir.filePath(QStringLiteral("log/console")), QIODevice::Append);
    m_cupsd->setStandardInputFile(QProcess::nullDevice());
    // If the test process dies without running destructors (crash, abort),
    // the kernel sends SIGTERM to cupsd, so it never outlives the test.
    const pid_t parent = ::getpid();
    m_cupsd->setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(1);
    });
    m_cupsd->start();
    if (!m_cupsd->waitForStarted(kStartTimeoutMs)) {
        fail(QStringLiteral("cannot start cupsd: ") + m_cupsd->errorString());
        return false;
    }
    return true;
}

bool PrivateCups::waitForScheduler(int timeoutMs)
{
    const QString lpstat = findTool(QStringLiteral("lpstat"));
    QDeadlineTimer deadline(timeoutMs);
    QString last;
    while (true) {
        if (m_cupsd->state() != QProcess::Running) {
            fail(QStringLiteral(
                     "cupsd exited early (exit code %1); set TOVRIN_KEEP_CUPS_DIR=1 to inspect %2")
                     .arg(m_cupsd->exitCode())
                     .arg(m_dir.path())
                + errorLogTail());
            return false;
        }
        const ToolResult r = runCupsTool(lpstat, { QStringLiteral("-r") });
        last = r.out.trimmed();
        if (last == QLatin1String("scheduler is running"))
            return true;
        if (deadline.hasExpired())
            break;
        // Sleeps like msleep, but also notices when cupsd has exited
        // (QProcess::state() alone is not updated without an event loop).
        m_cupsd->waitForFinished(kPollMs);
    }
    fail(QStringLiteral("scheduler did not come up within %1 ms; lpstat -r said: %2")
             .arg(timeoutMs)
             .arg(last)
        + errorLogTail());
    return false;
}

bool PrivateCups::addQueue(const QString &name, bool makeDefault)
{
    if (!m_running) {
        fail(QStringLiteral("addQueue: scheduler not running"));
        return false;
    }
    const QString lpadmin = findTool(QStringLiteral("lpadmin"));
    // "-m raw" prints a deprecation warning on stderr; that is expected.
    const ToolResult add = runCupsTool(lpadmin,
        { QStringLiteral("-p"), name, QStringLiteral("-v"), QStringLiteral("file:///dev/null"),
            QStringLiteral("-E"), QStringLiteral("-m"), QStringLiteral("raw") });
    if (!add.ok()) {
        fail(
            QStringLiteral("lpadmin -p %1 failed (%2): %3").arg(name).arg(add.exitCode).arg(add.err)
            + errorLogTail());
        return false;
    }
    if (makeDefault) {
        const ToolResult def = runCupsTool(lpadmin, { QStringLiteral("-d"), name });
        if (!def.ok()) {
            fail(QStringLiteral("lpadmin -d %1 failed (%2): %3")
                     .arg(name)
                     .arg(def.exitCode)
                     .arg(def.err));
            return false;
        }
    }
    return true;
}

bool PrivateCups::rejectJobs(const QString &name)
{
    const ToolResult r = runCupsTool(findTool(QStringLiteral("cupsreject")), { name });
    if (!r.ok())
        fail(QStringLiteral("cupsreject %1 failed (%2): %3").arg(name).arg(r.exitCode).arg(r.err));
    return r.ok();
}

bool PrivateCups::removeQueue(const QString &name)
{
    const ToolResult r
        = runCupsTool(findTool(QStringLiteral("lpadmin")), { QStringLiteral("-x"), name });
    if (!r.ok())
        fail(QStringLiteral("lpadmin -x %1 failed (%2): %3").arg(name).arg(r.exitCode).arg(r.err));
    return r.ok();
}

void PrivateCups::stop() { stopScheduler(); }

void PrivateCups::stopScheduler()
{
    if (!m_cupsd)
        return;
    if (m_cupsd->state() != QProcess::NotRunning) {
        m_cupsd->terminate();
        // cupsd needs about a second to shut down after SIGTERM.
        if (!m_cupsd->waitForFinished(5000)) {
            m_cupsd->kill();
            m_cupsd->waitForFinished(3000);
        }
    }
    m_cupsd.reset();
    m_running = false;
}

void PrivateCups::exportServer() const
{
    const QByteArray server = QFile::encodeName(socketPath());
    qputenv("CUPS_SERVER", server);
    // libcups keeps the server it found on first use (per thread). If libcups
    // is already loaded into this process, point it at this fixture too.
    // Nothing happens when libcups is not loaded yet: then it will read
    // CUPS_SERVER on its first use anyway.
    using SetServer = void (*)(const char *);
    QLibrary libcups(QStringLiteral("cups"), 2);
    if (libcups.load()) {
        if (auto setServer = reinterpret_cast<SetServer>(libcups.resolve("cupsSetServer")))
            setServer(server.constData());
    }
}

PrivateCups::ToolResult PrivateCups::runTool(
    const QString &program, const QStringList &args, const QStringList &extraEnv, int timeoutMs)
{
    ToolResult result;
    if (program.isEmpty()) {
        result.err = QStringLiteral("tool not found");
        return result;
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    for (const QString &kv : extraEnv)
        env.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
    p.setProcessEnvironment(env);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, args);
    if (!p.waitForStarted(timeoutMs)) {
        result.err = p.errorString();
        return result;
    }
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        result.err = QStringLiteral("%1 timed out").arg(program);
        return result;
    }
    result.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(p.readAllStandardError());
    result.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return result;
}

PrivateCups::ToolResult PrivateCups::runCupsTool(
    const QString &program, const QStringList &args) const
{
    // CUPS_USER keeps lpadmin from asking for a password; PRINTER/LPDEST are
    // emptied so a user's default cannot leak into lpstat/lpadmin.
    return runTool(program, args,
        { QStringLiteral("CUPS_SERVER=") + socketPath(), QStringLiteral("CUPS_USER=root"),
            QStringLiteral("PRINTER="), QStringLiteral("LPDEST=") });
}

QString PrivateCups::errorLogTail() const
{
    QString text;
    for (const char *name : { "log/error_log", "log/console" }) {
        QFile f(m_dir.filePath(QString::fromLatin1(name)));
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray all = f.readAll().trimmed();
            if (!all.isEmpty())
                text += QStringLiteral("\n--- %1:\n").arg(QString::fromLatin1(name))
                    + QString::fromLocal8Bit(all.right(2000));
        }
    }
    return text;
}

QList<int> PrivateCups::jobIds(const QString &which) const
{
    const ToolResult r = runCupsTool(
        findTool(QStringLiteral("lpstat")), { QStringLiteral("-W"), which, QStringLiteral("-o") });
    QList<int> ids;
    if (!r.ok())
        return { -1 };
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const int n = jobNumberFromLine(line);
        if (n > 0)
            ids << n;
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

int PrivateCups::jobCount() const
{
    const QList<int> ids = jobIds(QStringLiteral("all"));
    return ids.contains(-1) ? -1 : int(ids.size());
}

int PrivateCups::pendingJobCount() const
{
    const QList<int> ids = jobIds(QStringLiteral("not-completed"));
    return ids.contains(-1) ? -1 : int(ids.size());
}

QStringList PrivateCups::completedJobFiles(int expectedCount, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    QList<int> done;
    QList<int> pending;
    while (true) {
        done = jobIds(QStringLiteral("completed"));
        pending = jobIds(QStringLiteral("not-completed"));
        if (!done.contains(-1) && !pending.contains(-1) && done.size() >= expectedCount
            && pending.isEmpty())
            break;
        if (deadline.hasExpired()) {
            fail(QStringLiteral(
                     "completedJobFiles: after %1 ms %2 job(s) completed, %3 pending, %4 expected")
                     .arg(timeoutMs)
                     .arg(done.size())
                     .arg(pending.size())
                     .arg(expectedCount)
                + errorLogTail());
            break;
        }
        QThread::msleep(kPollMs);
    }
    done.removeAll(-1);

    // Document files are named d<job, 5+ digits>-<document, 3 digits>.
    static const QRegularExpression docName(QStringLiteral("^d(\\d+)-(\\d+)$"));
    struct Doc
    {
        int job;
        int doc;
        QString path;
    };
    QList<Doc> docs;
    const QDir spool(spoolDir());
    const QStringList names = spool.entryList(QDir::Files);
    for (const QString &name : names) {
        const QRegularExpressionMatch m = docName.match(name);
        if (m.hasMatch() && done.contains(m.captured(1).toInt()))
            docs.append({ m.captured(1).toInt(), m.captured(2).toInt(), spool.filePath(name) });
    }
    std::sort(docs.begin(), docs.end(),
        [](const Doc &a, const Doc &b) { return a.job != b.job ? a.job < b.job : a.doc < b.doc; });
    QStringList paths;
    for (const Doc &d : docs)
        paths << d.path;
    return paths;
}

QList<PrivateCups::PdfWord> PrivateCups::pdfWords(const QString &pdfPath)
{
    const ToolResult r = runTool(findTool(QStringLiteral("pdftotext")),
        { QStringLiteral("-bbox"), pdfPath, QStringLiteral("-") });
    QList<PdfWord> words;
    if (!r.ok())
        return words;
    QXmlStreamReader xml(r.out);
    int page = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("page")) {
            ++page;
        } else if (xml.name() == QLatin1String("word")) {
            const QXmlStreamAttributes a = xml.attributes();
            PdfWord w;
            w.xMin = a.value(QLatin1String("xMin")).toDouble();
            w.yMin = a.value(QLatin1String("yMin")).toDouble();
            w.xMax = a.value(QLatin1String("xMax")).toDouble();
            w.yMax = a.value(QLatin1String("yMax")).toDouble();
            w.page = page;
            w.text = xml.readElementText();
            words << w;
        }
    }
    if (xml.hasError())
        qWarning() << "pdfWords: cannot parse pdftotext output:" << xml.errorString();
    return words;
}

int PrivateCups::pdfPageCount(const QString &pdfPath)
{
    const ToolResult r = runTool(findTool(QStringLiteral("pdfinfo")), { pdfPath });
    if (!r.ok())
        return -1;
    static const QRegularExpression pages(
        QStringLiteral("^Pages:\\s+(\\d+)\\s*$"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = pages.match(r.out);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QString PrivateCups::pdfFonts(const QString &pdfPath)
{
    const ToolResult r = runTool(findTool(QStringLiteral("pdffonts")), { pdfPath });
    return r.ok() ? r.out : QString();
}
