#include "message_boxes.h"

#include <QMessageBox>
#include <QPushButton>

void MessageBoxes::errorReport(const QString &message)
{
    QMessageBox box(QMessageBox::Critical, applicationTitle(), errorReportText(message),
                    QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void MessageBoxes::informational(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, applicationTitle(), text);
    box.setTextFormat(Qt::PlainText);
    QPushButton *ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
}
