#pragma once

#include <QAccessibleWidget>

class QDialogButtonBox;

// The row of buttons in a message box. Qt hands its focus on to a button and then counts the row
// as focused too, so a screen reader would meet two focused objects; here only the button is.
class DialogButtonsAccessible : public QAccessibleWidget
{
public:
    explicit DialogButtonsAccessible(QDialogButtonBox *buttons);

    QAccessible::State state() const override;
};
