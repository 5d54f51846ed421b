#pragma once

#include "entry_file.h"
#include "entry_merge.h"
#include "ui_Unit1.h"

#include <QPointer>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>

class FileSystem;
class MasterList;
class Messages;
class NameListModel;
class PrintRun;
class Printer;
class QTimer;
class TFormAboutBox;

// The main window: the name list, the eleven entry controls and the buttons. Its state, Browsing
// or Editing, is nothing but the pattern of enabled controls that the handlers set.
class TForm1 : public QWidget, private Ui::TForm1
{
    Q_OBJECT
public:
    TForm1(FileSystem &files, Messages &messages, Printer &printer, QWidget *parent = nullptr);
    ~TForm1() override;

    void setAboutBox(TFormAboutBox *aboutBox) { m_aboutBox = aboutBox; }
    // Shows the entry of `name` as a click on it in the name list would, for a program that
    // starts the window with a contact found elsewhere; a name not listed changes nothing, and
    // nor does anything while the name list is disabled.
    void showAsClicked(const EntryName &name);

    void ButtonExitClick();
    void ButtonAboutClick();
    void ButtonNewClick();
    void ButtonClearClick();
    void ButtonSaveClick();
    void ButtonEditClick();
    void FormCreate();
    void FormDestroy();
    void ListBoxNamesClick();
    void ListBoxNamesKeyDown(int key, Qt::KeyboardModifiers shift);
    void ButtonCopyPhoneNumClick();
    void BitBtnPrintClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void SetUpForm();
    void ClearFields();
    void SetFieldsEnabled(bool enabled);
    void DisableNameList();
    void EnableNameList();
    void LoadEntry(const EntryName &name);
    void SaveEntry();
    void PrintEntry(const EntryName &name, int position, PrintRun &run);

    void connectClick(QAbstractButton *button, void (TForm1::*handler)());
    // F6: from any control to the name list, and from the name list back to that control.
    void switchPane();
    void fitLabelsToTheirText();
    void refillNameList();
    // While browsing, shows what other programs did to the master list file since the window
    // last read or wrote it, as a refill that keeps the selected name selected.
    void followOtherWriters();
    // The name of an item of the name list, or none for no item.
    std::optional<QString> itemName(const QModelIndex &item) const;
    // Selects the row as the program does, which shows no entry.
    void selectQuietly(int row);
    void refillNameListKeeping(
        const std::optional<QString> &selected, const std::optional<QString> &top);
    // Step 2 of SaveEntry: the entry file written over what other programs changed in it since
    // it was shown; the fields then show what was written.
    void writeEntryKeepingOthersChanges(const Entry &entry);
    // The text of the selected item of the name list; "List index out of bounds (-1)" when
    // nothing is selected.
    QString selectedName() const;
    // The single-line edits, in field order: the notes box holds the last field.
    std::array<QLineEdit *, EntryFieldCount - 1> edits() const;

    FileSystem &m_files;
    Messages &m_messages;
    Printer &m_printer;
    TFormAboutBox *m_aboutBox = nullptr;
    NameListModel *m_names;
    // The row selected when the mouse was last pressed on the name list, or -1.
    int m_selectedAtPress = -1;
    // The entry the fields were last filled with from its file, or by a Save; none after New
    // Entry, a deletion or a failed read.
    std::optional<ShownEntry> m_shown;
    QTimer *m_otherWriters;
    // Set while the program itself sets the selection, which shows no entry.
    bool m_keepingSelection = false;
    // The control that had the focus when F6 moved it to the name list.
    QPointer<QWidget> m_focusBeforeNameList;
    std::unique_ptr<::MasterList> MasterList;
};
