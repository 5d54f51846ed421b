#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QList>

class QEventLoop;

// The application, keeping the user's keys and clicks in the order they were made while a
// screen reader listens to the keyboard. Qt's bridge to the screen reader holds every key until
// the reader has answered whether it takes the key, and sends the key on afterwards; clicks and
// shortcuts are not held and would overtake the keys typed just before them ("Zed", a click on
// Last Name and "Zulu" would save "edZulu-Z"). A click or a shortcut that comes while keys are
// held waits here until those keys have reached the window.
class OrderedInputApplication : public QApplication
{
    Q_OBJECT
public:
    OrderedInputApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

private:
    void waitForHeldKeys();
    void dropKeysAnsweredLongAgo();

    // When each key still held by the bridge came in, oldest first.
    QList<qint64> m_heldSince;
    QElapsedTimer m_clock;
    // Set once the key that came in from the window system last has reached a control.
    bool *m_keyReachedAWidget = nullptr;
    QEventLoop *m_waiting = nullptr;
};
