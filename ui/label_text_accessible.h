#pragma once

#include <QAccessibleWidget>

class QLabel;
class QTextLayout;

// A label of text as a screen reader sees it: its name is its text, and the text can be read
// by character, word and line through the text interface, as a screen reader's review commands
// do. Qt's own interface for a label offers only the name.
class LabelTextAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit LabelTextAccessible(QLabel *label);

    QString text(QAccessible::Text t) const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override { }
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int, int) override { }
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

private:
    QLabel *label() const;
    QString shownText() const;
    // The text laid out in the label's contents as the label lays it out, lines at the top.
    void layOut(QTextLayout &layout) const;
};
