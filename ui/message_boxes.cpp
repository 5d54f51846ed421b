#include "message_boxes.h"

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

} // namespace

void MessageBoxes::errorReport(const QString &message)
{
    QMessageBox box(QMessageBox::Critical, applicationTitle(), shownText(errorReportText(message)),
        QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void MessageBoxes::informational(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, applicationTitle(), shownText(text));
    box.setTextFormat(Qt::PlainText);
    QPushButton *ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
}
