#pragma once

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>

// Runs `act` on the modal window as soon as the nested loop of the next modal showing runs. A
// window that `act` leaves open is closed afterwards, so a failing test cannot hang.
inline void whenModal(const std::function<void(QWidget *modal)> &act)
{
    QTimer::singleShot(0, [act] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && !QTest::qWaitForWindowActive(modal))
            qWarning("the modal window did not become active");
        act(modal);
        if (modal && modal->isVisible()) {
            QTimer::singleShot(0, modal, [modal] {
                if (modal->isVisible())
                    modal->close();
            });
        }
    });
}
