#pragma once

#include <QList>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <memory>

// A throw-away X11 desktop for tests that must meet the program as a user does: an Xvfb screen
// of its own (display number chosen by the server), a Debian window manager on it, and the real
// program started as a child with DISPLAY pointing there. Input goes through xdotool (XTest), the
// clipboard and primary selection through xclip, positions come from xwininfo and xprop.
// Everything started is stopped when the object goes, also when a test fails.
class Desktop
{
public:
    // Starts Xvfb at `width` × `height` and `windowManager` ("openbox"), unless it is empty.
    explicit Desktop(const QString &windowManager = QStringLiteral("openbox"), int width = 1280,
        int height = 1024);
    ~Desktop();
    Desktop(const Desktop &) = delete;
    Desktop &operator=(const Desktop &) = delete;

    // Empty when the desktop is up; else why not (a tool missing, the server did not start).
    QString error() const { return m_error; }
    // Why such tests cannot run on this machine at all, for QSKIP; empty when they can.
    static QString skipReason(const QString &windowManager = QStringLiteral("openbox"));

    QString display() const { return m_display; }
    QSize screenSize() const { return m_size; }

    // Runs a tool on this display and returns what it printed; `ok` says whether it exited 0.
    QString run(const QString &program, const QStringList &arguments, bool *ok = nullptr,
        const QByteArray &input = {}, int timeoutMs = 10000) const;
    // xdotool with these arguments.
    QString xdotool(const QStringList &arguments, bool *ok = nullptr) const;
    // Keys as xdotool names them ("Tab", "ctrl+space"), and text typed, to the window that has
    // the focus, at a person's pace.
    void keys(const QStringList &names) const;
    void type(const QString &text) const;

    // Starts `program` in `workingFolder` on this display; it is killed when the desktop goes.
    QProcess *start(const QString &program, const QStringList &arguments,
        const QString &workingFolder, const QStringList &extraEnvironment = {});

    // The top-level windows of process `pid` whose title is `title`, once at least one is mapped
    // (waits up to `timeoutMs`); empty on timeout.
    QList<qulonglong> waitForWindows(qint64 pid, const QString &title, int timeoutMs = 10000) const;

    // The client area of a window in root coordinates, as xwininfo reports it.
    QRect clientGeometry(qulonglong window) const;
    // _NET_FRAME_EXTENTS (left, right, top, bottom) of a window, all 0 when none is set.
    QMargins frameExtents(qulonglong window) const;
    // The frame as the user sees it: the client area grown by the frame extents.
    QRect frameGeometry(qulonglong window) const;

    // Puts `text` on the clipboard ("clipboard") or the primary selection ("primary") and keeps
    // serving it (xclip stays in the background until the next call or the end).
    void setSelection(const QString &selection, const QByteArray &text);

private:
    void fail(const QString &what);

    QString m_error;
    QString m_display;
    QSize m_size;
    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<QProcess> m_windowManager;
    std::unique_ptr<QProcess> m_selectionOwner;
    QList<QProcess *> m_programs;
};
