#include "desktop_main_window.h"

#include "program_under_test.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

namespace {

const QString MainTitle = QStringLiteral("Tovrin");
const QSize MainClientSize(569, 400);
// What the clipboard holds before a copy, to tell a copy of nothing from none at all.
const QString Placeholder = QStringLiteral("-");

} // namespace

void DesktopMainWindow::start()
{
    if (!desktop.error().isEmpty())
        return;
    // No printer scheduler: the program must not find the machine's own.
    m_program = desktop.start(programUnderTest(), {}, folder(),
        QStringList {
            QStringLiteral("CUPS_SERVER=") + folder() + QStringLiteral("/no-scheduler.sock") }
            + programSanitizerSettings());
}

QString DesktopMainWindow::waitForInput()
{
    if (!desktop.error().isEmpty())
        return desktop.error();
    if (!m_program)
        return QStringLiteral("the program was not started");
    if (!waitUntil([&] {
            for (qulonglong id : desktop.waitForWindows(m_program->processId(), MainTitle)) {
                if (desktop.clientGeometry(id).size() == MainClientSize)
                    m_window = id;
            }
            return m_window != 0;
        }))
        return QStringLiteral("the main window did not appear");
    if (!waitUntil([&] { return activeWindow() == m_window; }))
        return QStringLiteral("the main window did not become active");
    return {};
}

qulonglong DesktopMainWindow::activeWindow() const
{
    return desktop.xdotool({ QStringLiteral("getactivewindow") }).trimmed().toULongLong();
}

bool DesktopMainWindow::waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

void DesktopMainWindow::click(QPoint point) const
{
    const QPoint at = desktop.clientGeometry(m_window).topLeft() + point;
    desktop.xdotool({ QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
        QStringLiteral("click"), QStringLiteral("1") });
}

QString DesktopMainWindow::copied(const QStringList &copyKeys)
{
    desktop.setSelection(QStringLiteral("clipboard"), Placeholder.toUtf8());
    keys(copyKeys);
    QString text;
    waitUntil(
        [&] {
            bool ok = false;
            text = desktop.run(QStringLiteral("xclip"), { "-selection", "clipboard", "-o" }, &ok);
            return ok && text != Placeholder;
        },
        3000);
    return text == Placeholder ? QString() : text;
}

QString DesktopMainWindow::nameListPixels() const
{
    // The helper is a Qt program on X11 like Tovrin, and needs the same sanitizer settings.
    const QStringList arguments = programSanitizerSettings()
        + QStringList { QStringLiteral(TOVRIN_WINDOW_GRAB), QString::number(m_window),
              QString::number(NameList.x()), QString::number(NameList.y()),
              QString::number(NameList.width()), QString::number(NameList.height()) };
    bool ok = false;
    const QString digest = desktop.run(QStringLiteral("env"), arguments, &ok).trimmed();
    const QString size = QStringLiteral("%1x%2 ").arg(NameList.width()).arg(NameList.height());
    return ok && digest.startsWith(size) ? digest : QString();
}

QString DesktopMainWindow::settledNameListPixels() const
{
    QString last = nameListPixels();
    int same = 0;
    for (int look = 0; look < 50 && same < 2; ++look) {
        QThread::msleep(100);
        const QString now = nameListPixels();
        same = now == last ? same + 1 : 0;
        last = now;
    }
    return same < 2 ? QString() : last;
}
