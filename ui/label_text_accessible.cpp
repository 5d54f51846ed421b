#include "label_text_accessible.h"

#include <QLabel>
#include <QTextDocumentFragment>
#include <QTextLayout>

LabelTextAccessible::LabelTextAccessible(QLabel *label)
    : QAccessibleWidget(label, QAccessible::StaticText)
{
}

QLabel *LabelTextAccessible::label() const { return static_cast<QLabel *>(widget()); }

QString LabelTextAccessible::shownText() const
{
    if (label()->textFormat() == Qt::PlainText)
        return label()->text();
    return QTextDocumentFragment::fromHtml(label()->text()).toPlainText();
}

QString LabelTextAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Name && label()->accessibleName().isEmpty())
        return shownText();
    return QAccessibleWidget::text(t);
}

void *LabelTextAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

void LabelTextAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0 || !label()->hasSelectedText())
        return;
    *startOffset = label()->selectionStart();
    *endOffset = *startOffset + int(label()->selectedText().size());
}

int LabelTextAccessible::selectionCount() const { return label()->hasSelectedText() ? 1 : 0; }

void LabelTextAccessible::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

void LabelTextAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0)
        label()->setSelection(0, 0);
}

void LabelTextAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex == 0 && startOffset >= 0 && endOffset >= startOffset)
        label()->setSelection(startOffset, endOffset - startOffset);
}

QString LabelTextAccessible::text(int startOffset, int endOffset) const
{
    if (startOffset < 0 || endOffset < startOffset)
        return {};
    return shownText().mid(startOffset, endOffset - startOffset);
}

int LabelTextAccessible::characterCount() const { return int(shownText().size()); }

QString LabelTextAccessible::attributes(int, int *startOffset, int *endOffset) const
{
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

void LabelTextAccessible::layOut(QTextLayout &layout) const
{
    QTextOption option(label()->alignment());
    option.setWrapMode(label()->wordWrap() ? QTextOption::WordWrap : QTextOption::NoWrap);
    layout.setText(shownText());
    layout.setFont(label()->font());
    layout.setTextOption(option);
    const int width = label()->contentsRect().width();
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
}

QRect LabelTextAccessible::characterRect(int offset) const
{
    if (offset < 0 || offset >= characterCount())
        return {};
    QTextLayout layout;
    layOut(layout);
    const QTextLine line = layout.lineForTextPosition(offset);
    if (!line.isValid())
        return {};
    const qreal left = line.cursorToX(offset);
    const qreal right = line.cursorToX(offset + 1);
    const QRectF shown(
        QPointF(qMin(left, right), line.y()), QSizeF(qAbs(right - left), line.height()));
    const QRect inLabel = shown.toAlignedRect().translated(label()->contentsRect().topLeft());
    return QRect(label()->mapToGlobal(inLabel.topLeft()), inLabel.size());
}

int LabelTextAccessible::offsetAtPoint(const QPoint &point) const
{
    const QPoint inContents = label()->mapFromGlobal(point) - label()->contentsRect().topLeft();
    QTextLayout layout;
    layOut(layout);
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        if (inContents.y() >= line.y() && inContents.y() < line.y() + line.height())
            return line.xToCursor(inContents.x(), QTextLine::CursorOnCharacter);
    }
    return -1;
}
