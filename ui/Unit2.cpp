#include "Unit2.h"

#include "guarded.h"
#include "window_font.h"
#include "window_manager_hints.h"
#include "window_placement.h"

#include <QKeyEvent>

TFormAboutBox::TFormAboutBox(Messages &messages, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_messages(messages)
{
    setupUi(this);
    applyWindowFont(this);
    setFixedSize(size());
    connect(ButtonOk, &QPushButton::clicked, this,
        [this] { guarded(m_messages, [this] { ButtonOkClick(); }); });
}

void TFormAboutBox::ButtonOkClick() { done(QDialog::Rejected); }

void TFormAboutBox::keyPressEvent(QKeyEvent *event)
{
    // The accelerator of "&OK" works without Alt, as in a dialog whose focus is on a button.
    if (event->key() == Qt::Key_O && !(event->modifiers() & ~Qt::ShiftModifier)) {
        ButtonOk->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFormAboutBox::showEvent(QShowEvent *event)
{
    // Every showing starts with the focus on OK, whatever had it when the box was closed.
    ButtonOk->setFocus();
    askForTitleBarWithoutButtons(*this);
    // QDialog would centre it again whenever the program itself has not moved it; a move by the
    // window manager (a drag of the title bar, its keyboard move) does not count for QDialog.
    if (m_leftAt)
        setGeometry(*m_leftAt);
    else
        centreOnScreen(*this);
    QDialog::showEvent(event);
}

void TFormAboutBox::hideEvent(QHideEvent *event)
{
    m_leftAt = geometry();
    QDialog::hideEvent(event);
}
