#include "message_boxes.h"

#include "window_placement.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

// A text of many thousand characters (a path built from a huge name in a hand-edited master
// list) would take the box minutes to lay out; it shows its beginning and its end instead.
QString shownText(const QString &text)
{
    constexpr qsizetype Keep = 500;
    if (text.size() <= 2 * Keep + 24)
        return text;
    return text.left(Keep) + QStringLiteral(" \u2026 ") + text.right(Keep);
}

// A message box centred on the screen by its frame. QDialog would centre it by a guess at the
// frame, or over the window it belongs to; the box knows its size only once it is being shown.
class CentredMessageBox : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event);
        centreOnScreen(*this);
    }
};

} // namespace

void MessageBoxes::errorReport(const QString &message)
{
    CentredMessageBox box(QMessageBox::Critical, applicationTitle(),
        shownText(errorReportText(message)), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void MessageBoxes::informational(const QString &text)
{
    CentredMessageBox box(QMessageBox::NoIcon, applicationTitle(), shownText(text));
    box.setTextFormat(Qt::PlainText);
    QPushButton *ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
}
