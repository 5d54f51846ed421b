#include "Unit1.h"

#include "Unit2.h"
#include "data_paths.h"
#include "focus_rule.h"
#include "guarded.h"
#include "kept_selection_model.h"
#include "master_list.h"
#include "messages.h"
#include "name_list_model.h"
#include "notes_box.h"
#include "print_run.h"
#include "printer.h"
#include "printer_glyph.h"
#include "single_line_validator.h"
#include "window_font.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QScopeGuard>
#include <QShortcut>
#include <QTimer>
#include <limits>

namespace {

constexpr int LabelsRightEdge = 310;
// The name list shows another program's change to the master list within a second. A look at the
// file's status is three small system calls (3 µs); reading and merging a changed file of 100,000
// names takes about 50 ms.
constexpr int OtherWritersInterval = 250;

// Each single-line edit beside the field it shows, so that a reordered table fails to compile.
struct FieldEdit
{
    EntryField field;
    QLineEdit *Ui::TForm1::*edit;
};
constexpr std::array<FieldEdit, EntryFieldCount - 1> FieldEdits { {
    { EntryField::FirstName, &Ui::TForm1::EditFirstName },
    { EntryField::LastName, &Ui::TForm1::EditLastName },
    { EntryField::AddressLine1, &Ui::TForm1::EditAddressLine1 },
    { EntryField::AddressLine2, &Ui::TForm1::EditAddressLine2 },
    { EntryField::City, &Ui::TForm1::EditCity },
    { EntryField::State, &Ui::TForm1::EditState },
    { EntryField::Zip, &Ui::TForm1::EditZip },
    { EntryField::Phone, &Ui::TForm1::EditPhone },
    { EntryField::Fax, &Ui::TForm1::EditFax },
    { EntryField::Email, &Ui::TForm1::EditEmail },
} };

constexpr bool inFieldOrder()
{
    for (std::size_t k = 0; k < FieldEdits.size(); ++k) {
        if (FieldEdits[k].field != EntryField(k))
            return false;
    }
    return FieldEdits.size() == std::size_t(EntryField::Notes);
}
static_assert(inFieldOrder(), "the edits must follow the order of the entry's fields");

} // namespace

TForm1::TForm1(FileSystem &files, Messages &messages, Printer &printer, QWidget *parent)
    : QWidget(parent)
    , m_files(files)
    , m_messages(messages)
    , m_printer(printer)
    , m_names(new NameListModel(this))
    , m_otherWriters(new QTimer(this))
{
    setupUi(this);
    applyWindowFont(this);
    fitLabelsToTheirText();
    // The fields have no length limit of their own; a shorter limit would cut a longer stored
    // field on its way into the box and out to the file again. A line break or a NUL would end
    // the field's line in the file early, so none gets in.
    auto *singleLine = new SingleLineValidator(this);
    for (QLineEdit *edit : edits()) {
        edit->setMaxLength(std::numeric_limits<int>::max());
        edit->setValidator(singleLine);
    }
    BitBtnPrint->setIcon(printerGlyph());
    ListBoxNames->setModel(m_names);
    QItemSelectionModel *selectionOfAnyList = ListBoxNames->selectionModel();
    ListBoxNames->setSelectionModel(new KeptSelectionModel(m_names, ListBoxNames));
    delete selectionOfAnyList;
    // A focused button is pressed by Enter as well as by Space. In a window that is no dialog
    // only an auto-default button takes Enter; none of them is the default button.
    for (QPushButton *button : ClientArea->findChildren<QPushButton *>())
        button->setAutoDefault(true);
    ListBoxNames->installEventFilter(this);

    connectClick(ButtonExit, &TForm1::ButtonExitClick);
    connectClick(ButtonAbout, &TForm1::ButtonAboutClick);
    connectClick(ButtonNew, &TForm1::ButtonNewClick);
    connectClick(ButtonClear, &TForm1::ButtonClearClick);
    connectClick(ButtonSave, &TForm1::ButtonSaveClick);
    connectClick(ButtonEdit, &TForm1::ButtonEditClick);
    connectClick(ButtonCopyPhoneNum, &TForm1::ButtonCopyPhoneNumClick);
    connectClick(BitBtnPrint, &TForm1::BitBtnPrintClick);
    // Tab never reaches the name list; F6, the key that moves between a window's panes, does,
    // beside the tab order.
    auto *paneKey = new QShortcut(QKeySequence(Qt::Key_F6), this);
    connect(paneKey, &QShortcut::activated, this,
        [this] { guarded(m_messages, [this] { switchPane(); }); });
    // Refilling resets the model, which changes the selection without a signal; only the user's
    // own change of selection, by mouse or keyboard, shows an entry.
    connect(ListBoxNames->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        [this](const QItemSelection &selected) {
            if (!selected.isEmpty() && !m_keepingSelection)
                guarded(m_messages, [this] { ListBoxNamesClick(); });
        });
    // A click on the name already selected changes no selection, yet shows the entry from its
    // file again: the file may have been edited by hand since it was shown.
    ListBoxNames->viewport()->installEventFilter(this);
    connect(ListBoxNames, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        if (index.row() == m_selectedAtPress)
            guarded(m_messages, [this] { ListBoxNamesClick(); });
    });

    guarded(m_messages, [this] { FormCreate(); });
    if (QWidget *first = firstEnabledTabStop(*this))
        first->setFocus();
    // What other programs write to the master list shows in the name list while browsing. The
    // look is made again once one is done, so one that fails shows its error once and looks
    // again only after the box is closed.
    m_otherWriters->setSingleShot(true);
    connect(m_otherWriters, &QTimer::timeout, this, [this] {
        guarded(m_messages, [this] { followOtherWriters(); });
        m_otherWriters->start();
    });
    m_otherWriters->start(OtherWritersInterval);
}

TForm1::~TForm1() { FormDestroy(); }

void TForm1::connectClick(QAbstractButton *button, void (TForm1::*handler)())
{
    connect(button, &QAbstractButton::clicked, this, [this, handler] {
        const FocusHandOver handOver(*this);
        guarded(m_messages, [this, handler] { (this->*handler)(); });
    });
}

void TForm1::switchPane()
{
    if (ListBoxNames->hasFocus()) {
        QWidget *back = m_focusBeforeNameList;
        if (!back || !back->isEnabled() || !back->isVisibleTo(this))
            back = firstEnabledTabStop(*this);
        if (back)
            back->setFocus(Qt::ShortcutFocusReason);
        return;
    }
    // In Editing the list is disabled, and the focus stays where it is.
    if (!ListBoxNames->isEnabled())
        return;
    m_focusBeforeNameList = focusWidget();
    ListBoxNames->setFocus(Qt::ShortcutFocusReason);
}

void TForm1::fitLabelsToTheirText()
{
    // Labels size themselves to their text and keep their right edge, wherever the face that
    // stands in for the designed one makes them a pixel wider or narrower.
    for (QLabel *label : ClientArea->findChildren<QLabel *>(Qt::FindDirectChildrenOnly)) {
        const int width = label->sizeHint().width();
        label->setGeometry(LabelsRightEdge - width, label->y(), width, label->height());
    }
}

std::array<QLineEdit *, EntryFieldCount - 1> TForm1::edits() const
{
    std::array<QLineEdit *, EntryFieldCount - 1> edits;
    for (std::size_t k = 0; k < edits.size(); ++k)
        edits[k] = static_cast<const Ui::TForm1 *>(this)->*FieldEdits[k].edit;
    return edits;
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ListBoxNames->viewport() && event->type() == QEvent::MouseButtonPress) {
        const QModelIndexList selected = ListBoxNames->selectionModel()->selectedIndexes();
        m_selectedAtPress = selected.isEmpty() ? -1 : selected.first().row();
    }
    if (watched == ListBoxNames && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        guarded(m_messages, [&] { ListBoxNamesKeyDown(key->key(), key->modifiers()); });
    }
    // The key goes on to the list, which does nothing with Delete.
    return QWidget::eventFilter(watched, event);
}

void TForm1::FormCreate() { SetUpForm(); }

void TForm1::FormDestroy()
{
    m_names->setList(nullptr);
    MasterList.reset();
}

void TForm1::SetUpForm()
{
    m_printer.setFont(QStringLiteral("Times New Roman"), 14);
    ButtonSave->setEnabled(false);
    // Entry files are found ignoring letter case; learning the names in Data while the list loads
    // spares the first Save a look through a folder of many entries.
    DataPaths::prepareEntryLookups(m_files);
    MasterList = std::make_unique<::MasterList>(m_files);
    MasterList->load(DataPaths::StartUpMasterList);
    refillNameList();
    SetFieldsEnabled(false);
}

void TForm1::ClearFields()
{
    // Setting a text starts the control's undo history afresh; clear() would be an undoable edit
    // that brings the previous contact back on Ctrl+Z.
    for (QLineEdit *edit : edits())
        edit->setText(QString());
    MemoNotes->setNotes(QString());
}

void TForm1::SetFieldsEnabled(bool enabled)
{
    for (QLineEdit *edit : edits())
        edit->setEnabled(enabled);
    MemoNotes->setEnabled(enabled);
    ButtonCopyPhoneNum->setEnabled(enabled);
    ButtonClear->setEnabled(enabled);
}

void TForm1::DisableNameList() { ListBoxNames->setEnabled(false); }

void TForm1::EnableNameList() { ListBoxNames->setEnabled(true); }

void TForm1::refillNameList() { m_names->setList(MasterList.get()); }

void TForm1::followOtherWriters()
{
    // While editing the list waits for the Save, which takes in the other writers' names itself.
    // The entry controls are enabled also while the Delete key's handler shows its message, and
    // after a failed Save.
    const bool browsing = ListBoxNames->isEnabled() && !EditFirstName->isEnabled();
    if (!browsing || !MasterList)
        return;
    // The items read the list where it lies: what they show is taken before it changes.
    const std::optional<QString> selected
        = itemName(ListBoxNames->selectionModel()->selectedIndexes().value(0));
    const std::optional<QString> top = itemName(ListBoxNames->indexAt(QPoint(0, 0)));
    if (MasterList->takeInOtherWriters(DataPaths::MasterList))
        refillNameListKeeping(selected, top);
}

std::optional<QString> TForm1::itemName(const QModelIndex &item) const
{
    return item.isValid() ? std::optional(m_names->name(item.row())) : std::nullopt;
}

void TForm1::refillNameListKeeping(
    const std::optional<QString> &selected, const std::optional<QString> &top)
{
    // By name: the other writer may have put names before them.
    const auto rowOf = [this](const std::optional<QString> &name) {
        return name ? int(MasterList->indexOf(*name)) : -1;
    };
    refillNameList();
    if (const int row = rowOf(selected); row >= 0)
        selectQuietly(row);
    // The names that were in view stay in view, the selected one among them or not, from the same
    // one at the top.
    if (const int row = rowOf(top); row >= 0)
        ListBoxNames->scrollTo(m_names->index(row), QAbstractItemView::PositionAtTop);
}

void TForm1::showAsClicked(const EntryName &name)
{
    const qsizetype row = MasterList->indexOf(name);
    if (row < 0 || !ListBoxNames->isEnabled())
        return;
    selectQuietly(int(row));
    ListBoxNames->scrollTo(m_names->index(int(row)));
    guarded(m_messages, [this] { ListBoxNamesClick(); });
}

void TForm1::selectQuietly(int row)
{
    m_keepingSelection = true;
    const auto done = qScopeGuard([this] { m_keepingSelection = false; });
    ListBoxNames->selectionModel()->setCurrentIndex(
        m_names->index(row), QItemSelectionModel::ClearAndSelect);
}

QString TForm1::selectedName() const
{
    const QModelIndexList selected = ListBoxNames->selectionModel()->selectedIndexes();
    return m_names->name(selected.isEmpty() ? -1 : selected.first().row());
}

void TForm1::ButtonExitClick() { QCoreApplication::quit(); }

void TForm1::ButtonAboutClick()
{
    if (m_aboutBox)
        m_aboutBox->exec();
}

void TForm1::ButtonNewClick()
{
    ButtonExit->setEnabled(false);
    ButtonNew->setEnabled(false);
    ButtonEdit->setEnabled(false);
    DisableNameList();
    SetFieldsEnabled(true);
    ClearFields();
    ButtonSave->setEnabled(true);
    // Nothing is shown now: the new entry is written as typed, also over a file of its name.
    m_shown.reset();
}

void TForm1::ButtonEditClick()
{
    ButtonExit->setEnabled(false);
    ButtonNew->setEnabled(false);
    ButtonEdit->setEnabled(false);
    DisableNameList();
    SetFieldsEnabled(true);
    ButtonSave->setEnabled(true);
}

void TForm1::ButtonSaveClick()
{
    EnableNameList();
    SaveEntry();
    ButtonSave->setEnabled(false);
    ButtonNew->setEnabled(true);
    ButtonEdit->setEnabled(true);
    SetFieldsEnabled(false);
    ButtonExit->setEnabled(true);
}

void TForm1::ButtonClearClick() { ClearFields(); }

void TForm1::ButtonCopyPhoneNumClick() { EditFax->setText(EditPhone->text()); }

void TForm1::SaveEntry()
{
    Entry entry;
    const auto fields = edits();
    for (std::size_t k = 0; k < fields.size(); ++k)
        entry.fields[k] = fields[k]->text();
    entry[EntryField::Notes] = MemoNotes->notes();
    writeEntryKeepingOthersChanges(entry);
    // The name list reads the master list's own names, and the save may take in what other
    // programs writing the folder added and removed meanwhile: it is refilled once both are
    // done, also when the save fails after taking them in.
    const auto refill = qScopeGuard([this] { refillNameList(); });
    MasterList->add(entry.name());
    MasterList->save(DataPaths::MasterList);
}

void TForm1::writeEntryKeepingOthersChanges(const Entry &entry)
{
    const Entry written = writeEntryOver(m_files, entry, m_shown);
    m_shown = ShownEntry { written.name(), written };
    const auto fields = edits();
    for (std::size_t k = 0; k < fields.size(); ++k) {
        if (fields[k]->text() != written.fields[k])
            fields[k]->setText(written.fields[k]);
    }
    if (MemoNotes->notes() != written[EntryField::Notes])
        MemoNotes->setNotes(written[EntryField::Notes]);
}

void TForm1::ListBoxNamesClick() { LoadEntry(selectedName()); }

void TForm1::LoadEntry(const EntryName &name)
{
    // Fields filled from a file read only in part are no text as shown for a Save to merge with.
    m_shown.reset();
    Entry shown;
    const auto fields = edits();
    readEntry(m_files, name, [&](EntryField field, const QString &text) {
        shown[field] = text;
        if (field == EntryField::Notes)
            MemoNotes->setNotes(text);
        else
            fields[std::size_t(field)]->setText(text);
    });
    m_shown = ShownEntry { name, shown };
}

void TForm1::ListBoxNamesKeyDown(int key, Qt::KeyboardModifiers)
{
    if (key != Qt::Key_Delete)
        return;
    SetFieldsEnabled(true);
    ClearFields();
    m_shown.reset();
    deleteEntry(m_files, selectedName());
    m_messages.informational(selectedName() + QStringLiteral(" has been deleted."));
    MasterList->removeAt(MasterList->indexOf(selectedName()));
    {
        // The file is replaced in one step: a failed save leaves the previous master list in
        // place. The list in memory is then the file just written, with what other programs
        // writing the folder added and removed, so the name list is refilled from it without
        // reading and sorting a hundred thousand names again. It reads the master list's own
        // names, which no longer hold the deleted one, so it is refilled also when the save fails.
        const auto refillAfterSave = qScopeGuard([this] { refillNameList(); });
        MasterList->save(DataPaths::MasterList);
    }
    SetFieldsEnabled(false);
}

void TForm1::BitBtnPrintClick()
{
    PrintRun run(m_printer);
    const int count = m_names->rowCount();
    for (int i = 0; i < count; ++i)
        PrintEntry(m_names->name(i), i, run);
    run.finish();
    m_messages.informational(QStringLiteral("Tovrin has been printed"));
}

void TForm1::PrintEntry(const EntryName &name, int position, PrintRun &run)
{
    const Entry entry = readEntry(m_files, name);
    run.printEntry(entry, position);
}
