#include "Unit2.h"

#include "guarded.h"
#include "window_font.h"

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
    QDialog::showEvent(event);
}
