#pragma once

#include "Unit1.h"
#include "Unit2.h"
#include "file_system.h"
#include "notes_box.h"
#include "recording_messages.h"
#include "recording_printer.h"
#include "window_test.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <functional>
#include <memory>

// How far the main window is brought up before the test works it.
enum class Shown {
    // Made but never shown: its controls sit where they were laid out.
    Hidden,
    // Shown and waited for until it is on the screen.
    Exposed,
    // Shown and made the active window, with the keyboard focus, as the user finds it.
    Active,
};

struct WindowOptions
{
    Shown shown = Shown::Exposed;
    // An About box, opened by the About button.
    bool aboutBox = false;
};

// Sets up the message boxes before the window is made, which may already report an error while
// it reads the Data folder.
using PrepareMessages = std::function<void(RecordingMessages &)>;

// The main window, with message boxes that record what they are given and a printer of the
// test's choice (one that records by default), and the user's ways of working it: a click on a
// name or a button, typing, the Delete key.
template <typename PrinterKind> struct RunningWindowWith
{
    explicit RunningWindowWith(
        const WindowOptions &options = {}, const PrepareMessages &prepare = {})
        : form(prepared(prepare), messages, printer)
    {
        start(options);
    }
    // Its files reached through `calls`, where a test makes a call fail.
    explicit RunningWindowWith(const SystemCalls &calls, const WindowOptions &options = {},
        const PrepareMessages &prepare = {})
        : fileSystem(calls)
        , form(prepared(prepare), messages, printer)
    {
        start(options);
    }
    void show()
    {
        form.show();
        if (!QTest::qWaitForWindowExposed(&form))
            qWarning("main window not shown");
    }
    void activate()
    {
        form.show();
        form.activateWindow();
        if (!QTest::qWaitForWindowActive(&form))
            qWarning("main window did not become active");
    }

    QAbstractItemView *list() const { return child<QAbstractItemView>(form, "ListBoxNames"); }
    QLineEdit *edit(const char *name) const { return child<QLineEdit>(form, name); }
    NotesBox *notes() const { return child<NotesBox>(form, "MemoNotes"); }
    QPushButton *button(const char *name) const { return child<QPushButton>(form, name); }
    int rows() const { return list()->model()->rowCount(); }
    QString itemText(int row) const { return list()->model()->index(row, 0).data().toString(); }
    QStringList names() const
    {
        QStringList found;
        for (int row = 0; row < rows(); ++row)
            found.append(itemText(row));
        return found;
    }
    // The row of the selected name, -1 when none is.
    int selectedRow() const
    {
        const QModelIndexList selected = list()->selectionModel()->selectedIndexes();
        return selected.isEmpty() ? -1 : selected.first().row();
    }
    void clickName(int row) const
    {
        list()->scrollTo(list()->model()->index(row, 0));
        const QRect item = list()->visualRect(list()->model()->index(row, 0));
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, item.center());
    }
    void clickName(const QString &name) const { clickName(int(names().indexOf(name))); }
    void deleteSelected() const { QTest::keyClick(list(), Qt::Key_Delete); }
    void click(const char *name) const { QTest::mouseClick(button(name), Qt::LeftButton); }
    void type(const char *name, const QString &text) const { QTest::keyClicks(edit(name), text); }

    FileSystem fileSystem;
    RecordingMessages messages;
    PrinterKind printer;
    TForm1 form;
    std::unique_ptr<TFormAboutBox> about;

private:
    // The files the form is made on, once `prepare` has set up the message boxes (members are
    // made in order, so both exist here and the form does not yet).
    FileSystem &prepared(const PrepareMessages &prepare)
    {
        if (prepare)
            prepare(messages);
        return fileSystem;
    }
    void start(const WindowOptions &options)
    {
        if (options.aboutBox) {
            about = std::make_unique<TFormAboutBox>(messages);
            form.setAboutBox(about.get());
        }
        if (options.shown == Shown::Exposed)
            show();
        else if (options.shown == Shown::Active)
            activate();
    }
};

using RunningWindow = RunningWindowWith<RecordingPrinter>;
