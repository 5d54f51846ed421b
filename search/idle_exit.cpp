/*
 * Quits the application when a single-shot timer runs out; each call restarts the full wait.
 */
#include "idle_exit.h"

#include <QCoreApplication>

IdleExit::IdleExit(int milliseconds, QObject *parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(milliseconds);
    connect(&m_timer, &QTimer::timeout, qApp, &QCoreApplication::quit);
    m_timer.start();
}

void IdleExit::called() { m_timer.start(); }
