#pragma once

#include <QObject>
#include <QTimer>

// Ends the service once it has gone a while without a call; D-Bus starts it again at the next.
class IdleExit : public QObject
{
    Q_OBJECT
public:
    explicit IdleExit(int milliseconds, QObject *parent = nullptr);

    // A call came: the wait starts again.
    void called();

private:
    QTimer m_timer;
};
