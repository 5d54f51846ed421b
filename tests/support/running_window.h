#pragma once

#include "Unit1.h"
#include "file_system.h"
#include "recording_messages.h"
#include "recording_printer.h"
#include "window_test.h"

#include <QAbstractItemView>
#include <QListView>
#include <QPushButton>
#include <QtTest>

// The main window shown, with message boxes and a printer that record what they are given, and
// the user's ways of working it: a click on a name or a button, the Delete key.
struct RunningWindow
{
    RunningWindow()
        : form(fileSystem, messages, printer)
    {
        show();
    }
    // Its files reached through `calls`, where a test makes a call fail.
    explicit RunningWindow(const SystemCalls &calls)
        : fileSystem(calls)
        , form(fileSystem, messages, printer)
    {
        show();
    }
    void show()
    {
        form.show();
        if (!QTest::qWaitForWindowExposed(&form))
            qWarning("main window not shown");
    }
    QListView *list() const { return child<QListView>(form, "ListBoxNames"); }
    int rows() const { return list()->model()->rowCount(); }
    QString itemText(int row) const { return list()->model()->index(row, 0).data().toString(); }
    void clickName(int row) const
    {
        list()->scrollTo(list()->model()->index(row, 0));
        const QRect item = list()->visualRect(list()->model()->index(row, 0));
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, item.center());
    }
    void deleteSelected() const { QTest::keyClick(list(), Qt::Key_Delete); }
    void click(const char *name) const
    {
        QTest::mouseClick(child<QPushButton>(form, name), Qt::LeftButton);
    }

    FileSystem fileSystem;
    RecordingMessages messages;
    RecordingPrinter printer;
    TForm1 form;
};
