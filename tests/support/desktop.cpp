#include "desktop.h"

#include <QDeadlineTimer>
#include <QMargins>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

namespace {

// For each of the server and the window manager. Generous for a loaded two-core machine; a start
// that succeeds waits no longer for it.
constexpr int StartTimeoutMs = 30000;
constexpr int PollMs = 50;

const QStringList &tools()
{
    static const QStringList names { QStringLiteral("Xvfb"), QStringLiteral("xdotool"),
        QStringLiteral("xclip"), QStringLiteral("xwininfo"), QStringLiteral("xprop") };
    return names;
}

int numberAfter(const QString &text, const QString &label)
{
    const QRegularExpression pattern(
        QRegularExpression::escape(label) + QStringLiteral(":\\s*(-?\\d+)"));
    const QRegularExpressionMatch match = pattern.match(text);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

void stop(QProcess *process)
{
    if (!process || process->state() == QProcess::NotRunning)
        return;
    process->terminate();
    if (!process->waitForFinished(3000)) {
        process->kill();
        process->waitForFinished(3000);
    }
}

} // namespace

QString Desktop::skipReason(const QString &windowManager)
{
    QStringList needed = tools();
    if (!windowManager.isEmpty())
        needed.append(windowManager);
    for (const QString &tool : needed) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return tool + QStringLiteral(" is not installed");
    }
    return {};
}

Desktop::Desktop(const QString &windowManager, int width, int height)
    : m_size(width, height)
{
    if (const QString reason = skipReason(windowManager); !reason.isEmpty()) {
        fail(reason);
        return;
    }
    // The server picks a free display itself and writes its number to standard output. It must
    // not reset when its last client leaves: a reset drops the connections that arrive meanwhile,
    // and the window manager or the program would then connect just as the last xprop or xdotool
    // run before it disconnects.
    m_server = std::make_unique<QProcess>();
    m_server->setProcessChannelMode(QProcess::SeparateChannels);
    m_server->start(QStringLiteral("Xvfb"),
        { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
            QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(width).arg(height),
            QStringLiteral("-dpi"), QStringLiteral("96"), QStringLiteral("-nolisten"),
            QStringLiteral("tcp"), QStringLiteral("-noreset") });
    const QDeadlineTimer deadline(StartTimeoutMs);
    QByteArray number;
    while (!number.endsWith('\n') && !deadline.hasExpired()) {
        if (!m_server->waitForReadyRead(PollMs) && m_server->state() == QProcess::NotRunning)
            break;
        number += m_server->readAllStandardOutput();
    }
    if (!number.endsWith('\n')) {
        fail(QStringLiteral("Xvfb did not start: ")
            + QString::fromLocal8Bit(m_server->readAllStandardError()));
        return;
    }
    m_display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    // The first key from xdotool's XTest device gives the keyboard that device's map, and a window
    // manager then drops and takes again the keys it binds: one pressed meanwhile (the Alt+Space
    // of its window menu) reaches the active window instead, where Space presses a button. A key
    // pressed now, before any client listens, makes that change once and for all.
    bool pressed = false;
    xdotool({ QStringLiteral("key"), QStringLiteral("shift") }, &pressed);
    if (!pressed) {
        fail(QStringLiteral("xdotool could not press a key"));
        return;
    }
    if (windowManager.isEmpty())
        return;

    m_windowManager = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    m_windowManager->setProcessEnvironment(environment);
    // Its messages (openbox writes them to standard output) go to the test's log, where they
    // explain a failed start, and a pipe that nobody reads cannot fill and stop it.
    m_windowManager->setProcessChannelMode(QProcess::ForwardedChannels);
    m_windowManager->start(windowManager, {});
    // A window manager that has taken over announces itself on the root window. The wait between
    // looks is a wait for its exit, as without an event loop only that notices one.
    QString announced;
    const QDeadlineTimer managerDeadline(StartTimeoutMs);
    while (!managerDeadline.hasExpired()) {
        announced = run(QStringLiteral("xprop"),
            { QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK") });
        if (announced.contains(QStringLiteral("window id")))
            return;
        if (m_windowManager->waitForFinished(PollMs)
            || m_windowManager->state() == QProcess::NotRunning)
            break;
    }
    const bool running = m_windowManager->state() != QProcess::NotRunning;
    fail(windowManager
        + QStringLiteral(" did not start (%1; the root window said: %2)")
              .arg(running ? QStringLiteral("still running")
                           : QStringLiteral("exited with %1").arg(m_windowManager->exitCode()),
                  announced.trimmed()));
}

Desktop::~Desktop()
{
    for (QProcess *program : std::as_const(m_programs)) {
        stop(program);
        delete program;
    }
    stop(m_selectionOwner.get());
    stop(m_windowManager.get());
    stop(m_server.get());
}

void Desktop::fail(const QString &what)
{
    if (m_error.isEmpty())
        m_error = what;
}

QString Desktop::run(const QString &program, const QStringList &arguments, bool *ok,
    const QByteArray &input, int timeoutMs) const
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!input.isNull()) {
        process.waitForStarted(timeoutMs);
        process.write(input);
        process.waitForBytesWritten(timeoutMs);
        process.closeWriteChannel();
    }
    const bool finished = process.waitForFinished(timeoutMs);
    if (!finished)
        process.kill();
    if (ok)
        *ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString Desktop::xdotool(const QStringList &arguments, bool *ok) const
{
    return run(QStringLiteral("xdotool"), arguments, ok);
}

void Desktop::keys(const QStringList &names) const
{
    xdotool(QStringList { QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("40") }
        + names);
}

void Desktop::type(const QString &text) const
{
    xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text });
}

QProcess *Desktop::start(const QString &program, const QStringList &arguments,
    const QString &workingFolder, const QStringList &extraEnvironment)
{
    auto *process = new QProcess;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    for (const QString &setting : extraEnvironment)
        environment.insert(
            setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
    process->setProcessEnvironment(environment);
    process->setWorkingDirectory(workingFolder);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(program, arguments);
    m_programs.append(process);
    return process;
}

QList<qulonglong> Desktop::waitForWindows(qint64 pid, const QString &title, int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    do {
        const QString found = xdotool(
            { QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"),
                QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$') });
        QList<qulonglong> windows;
        for (const QString &line : found.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            windows.append(line.trimmed().toULongLong());
        if (!windows.isEmpty())
            return windows;
        QThread::msleep(PollMs);
    } while (!deadline.hasExpired());
    return {};
}

QRect Desktop::clientGeometry(qulonglong window) const
{
    const QString info
        = run(QStringLiteral("xwininfo"), { QStringLiteral("-id"), QString::number(window) });
    return QRect(numberAfter(info, QStringLiteral("Absolute upper-left X")),
        numberAfter(info, QStringLiteral("Absolute upper-left Y")),
        numberAfter(info, QStringLiteral("Width")), numberAfter(info, QStringLiteral("Height")));
}

QMargins Desktop::frameExtents(qulonglong window) const
{
    const QString text = run(QStringLiteral("xprop"),
        { QStringLiteral("-id"), QString::number(window), QStringLiteral("_NET_FRAME_EXTENTS") });
    const QRegularExpressionMatch match
        = QRegularExpression(QStringLiteral("=\\s*(\\d+),\\s*(\\d+),\\s*(\\d+),\\s*(\\d+)"))
              .match(text);
    if (!match.hasMatch())
        return {};
    // The property lists left, right, top, bottom.
    return QMargins(match.captured(1).toInt(), match.captured(3).toInt(), match.captured(2).toInt(),
        match.captured(4).toInt());
}

QRect Desktop::frameGeometry(qulonglong window) const
{
    return clientGeometry(window).marginsAdded(frameExtents(window));
}

void Desktop::setSelection(const QString &selection, const QByteArray &text)
{
    stop(m_selectionOwner.get());
    m_selectionOwner = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    m_selectionOwner->setProcessEnvironment(environment);
    // -quiet keeps xclip in the foreground, serving the selection, so it can be stopped here.
    m_selectionOwner->start(QStringLiteral("xclip"),
        { QStringLiteral("-quiet"), QStringLiteral("-selection"), selection,
            QStringLiteral("-i") });
    m_selectionOwner->waitForStarted(StartTimeoutMs);
    m_selectionOwner->write(text);
    m_selectionOwner->waitForBytesWritten(StartTimeoutMs);
    m_selectionOwner->closeWriteChannel();
    // xclip owns the selection once it has read all its input.
    const QDeadlineTimer deadline(StartTimeoutMs);
    while (!deadline.hasExpired()) {
        bool ok = false;
        const QString served = run(QStringLiteral("xclip"),
            { QStringLiteral("-selection"), selection, QStringLiteral("-o") }, &ok);
        if (ok && served.toUtf8() == text)
            return;
        QThread::msleep(PollMs);
    }
    fail(QStringLiteral("xclip does not serve the ") + selection);
}
