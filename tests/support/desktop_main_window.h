#pragma once

#include "desktop.h"
#include "working_folder.h"

#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>

// The real program's main window on an X11 desktop of its own (Xvfb and openbox), as the user
// meets it: started in a working folder of its own (entered, and holding an empty `Data`, while
// the object lives; the program is stopped before the folder goes), clicked at points of its
// layout, keys sent to it, and what it shows read back by copying (Ctrl+C copies the name list's
// current item, an edit its selected text) and by comparing the pixels of its name list.
class DesktopMainWindow
{
public:
    // Control centres and the name list in the client area, from the window's layout.
    static constexpr QPoint FirstName { 76, 27 };
    static constexpr QPoint SecondName { 76, 40 };
    static constexpr QPoint EditButton { 201, 215 };
    static constexpr QPoint SaveButton { 120, 215 };
    static constexpr QRect NameList { 16, 20, 189, 161 };
    static constexpr int TimeoutMs = 20000;

    // Brings the desktop up in the working folder; the program is not started yet.
    DesktopMainWindow() = default;

    QString folder() const { return m_folder.path(); }
    // Starts the program under test in the working folder.
    void start();
    // Waits until the main window is shown and takes the keys; empty then, else what failed.
    QString waitForInput();

    static bool waitUntil(const std::function<bool()> &condition, int timeoutMs = TimeoutMs);

    void keys(const QStringList &names) const { desktop.keys(names); }
    void type(const QString &text) const { desktop.type(text); }
    // A click at `point` of the client area.
    void click(QPoint point) const;
    // What the focused control copies with `copyKeys`; empty when nothing was copied.
    QString copied(const QStringList &copyKeys);

    // A digest of the pixels the name list shows; empty when they could not be taken.
    QString nameListPixels() const;
    // The same once it has stopped changing (a click's repaint done); empty when it does not.
    QString settledNameListPixels() const;

private:
    WorkingFolder m_folder;

public:
    Desktop desktop;

private:
    qulonglong activeWindow() const;

    QProcess *m_program = nullptr;
    qulonglong m_window = 0;
};
