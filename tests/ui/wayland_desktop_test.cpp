// The real program on a Wayland desktop: a headless Weston of the test's own, with XWayland.
// A Wayland window cannot choose where it appears, so the program goes through XWayland unless
// the user has chosen a platform.
#include "program_under_test.h"
#include "working_folder.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <memory>

namespace {

constexpr int TimeoutMs = 20000;

void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

// Weston with its headless back end and XWayland, its sockets in a runtime folder of its own.
class WaylandDesktop
{
public:
    WaylandDesktop()
    {
        QFile::setPermissions(m_runtime.path(),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        m_compositor.setProcessEnvironment(environment);
        m_compositor.setProcessChannelMode(QProcess::MergedChannels);
        const QString log = m_runtime.filePath(QStringLiteral("weston.log"));
        m_compositor.start(QStringLiteral("weston"),
            { QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--socket=") + Socket,
                QStringLiteral("--xwayland"), QStringLiteral("--idle-time=0"),
                QStringLiteral("--log=") + log });
        // XWayland's display is chosen by Weston, which names it in its log.
        const QRegularExpression listening(QStringLiteral("xserver listening on display (:\\d+)"));
        const QDeadlineTimer deadline(TimeoutMs);
        while (!deadline.hasExpired() && m_compositor.state() != QProcess::NotRunning) {
            QFile file(log);
            if (file.open(QIODevice::ReadOnly)) {
                const QRegularExpressionMatch match
                    = listening.match(QString::fromUtf8(file.readAll()));
                if (match.hasMatch()) {
                    m_display = match.captured(1);
                    return;
                }
            }
            m_compositor.waitForFinished(50);
        }
    }
    ~WaylandDesktop()
    {
        for (const auto &program : m_programs)
            stop(*program);
        stop(m_compositor);
    }

    static QString skipReason()
    {
        for (const QString &tool :
            { QStringLiteral("weston"), QStringLiteral("Xwayland"), QStringLiteral("xdotool") }) {
            if (QStandardPaths::findExecutable(tool).isEmpty())
                return tool + QStringLiteral(" is not installed");
        }
        // Without Qt's Wayland plugin the program could not run on Wayland even when asked to.
        const QDir platforms(
            QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
        if (platforms.entryList({ QStringLiteral("libqwayland*") }).isEmpty())
            return QStringLiteral("Qt's Wayland platform plugin is not installed");
        return {};
    }

    // XWayland's display; empty when the compositor did not start.
    QString display() const { return m_display; }

    // Starts the program as a Wayland desktop would: both displays named, the session marked
    // as Wayland, and the platform as in `platform` (nothing when empty).
    QProcess *start(const QString &workingFolder, const QString &platform)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), Socket);
        environment.insert(QStringLiteral("DISPLAY"), m_display);
        environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        if (!platform.isEmpty())
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        for (const QString &setting : programSanitizerSettings())
            environment.insert(
                setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
        auto &program = m_programs.emplace_back(std::make_unique<QProcess>());
        program->setProcessEnvironment(environment);
        program->setWorkingDirectory(workingFolder);
        program->setProcessChannelMode(QProcess::ForwardedChannels);
        program->start(programUnderTest(), {});
        return program.get();
    }

    // The X11 windows of process `pid` titled "Tovrin" on XWayland.
    QStringList x11Windows(qint64 pid) const
    {
        QProcess search;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_display);
        search.setProcessEnvironment(environment);
        search.start(QStringLiteral("xdotool"),
            { QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"),
                QStringLiteral("^Tovrin$") });
        search.waitForFinished(10000);
        return QString::fromUtf8(search.readAllStandardOutput())
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    static inline const QString Socket = QStringLiteral("wayland-tovrin");
    QTemporaryDir m_runtime;
    QProcess m_compositor;
    QString m_display;
    std::vector<std::unique_ptr<QProcess>> m_programs;
};

} // namespace

class WaylandDesktopTest : public QObject
{
    Q_OBJECT
private slots:
    void goesThroughXWaylandUnlessAPlatformIsChosen_data();
    void goesThroughXWaylandUnlessAPlatformIsChosen();
};

void WaylandDesktopTest::goesThroughXWaylandUnlessAPlatformIsChosen_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<bool>("onX11");
    QTest::newRow("no platform chosen") << QString() << true;
    QTest::newRow("Wayland chosen") << QStringLiteral("wayland") << false;
}

void WaylandDesktopTest::goesThroughXWaylandUnlessAPlatformIsChosen()
{
    QFETCH(QString, platform);
    QFETCH(bool, onX11);
    if (const QString reason = WaylandDesktop::skipReason(); !reason.isEmpty())
        QSKIP(qPrintable(reason));
    WorkingFolder folder;
    WorkingFolder::write("Data/masterlist.tvx", "");
    WaylandDesktop desktop;
    QVERIFY2(!desktop.display().isEmpty(), "Weston with XWayland did not start");
    QProcess *program = desktop.start(folder.path(), platform);
    QVERIFY(program->waitForStarted(TimeoutMs));

    // A program that chose Wayland never shows an X11 window; give it the time it takes the
    // other one to show its window, and then some.
    const QDeadlineTimer deadline(onX11 ? TimeoutMs : 3000);
    QStringList windows;
    while (windows.isEmpty() && !deadline.hasExpired()) {
        windows = desktop.x11Windows(program->processId());
        QThread::msleep(50);
    }
    QCOMPARE(!windows.isEmpty(), onX11);
    QVERIFY2(!program->waitForFinished(0), "the program ended");
}

QTEST_GUILESS_MAIN(WaylandDesktopTest)
#include "wayland_desktop_test.moc"
