#pragma once

#include "ui_Unit2.h"

#include <QDialog>
#include <optional>

class Messages;

// The About box: created hidden at start-up, shown modally by the main window's About button,
// closed only by its OK button.
class TFormAboutBox : public QDialog, private Ui::TFormAboutBox
{
    Q_OBJECT
public:
    explicit TFormAboutBox(Messages &messages, QWidget *parent = nullptr);

    void ButtonOkClick();

protected:
    // Esc does nothing: OK is the only way offered to close the box.
    void reject() override { }
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    Messages &m_messages;
    // Where the client area was when the box was last closed, however it got there.
    std::optional<QRect> m_leftAt;
};
