#include "ordered_input_application.h"

#include <QAccessible>
#include <QEventLoop>
#include <QTimer>
#include <QWindow>
#include <utility>

namespace {

// Qt's bridge gives the screen reader 100 ms to answer for a key and then sends the key on
// anyway; a key not back by this time, with room for a busy machine, was taken by the screen
// reader itself (one of its own commands) and never comes.
constexpr qint64 AnswerMs = 500;

bool isKey(const QEvent *event)
{
    return event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
}

bool isClickOrShortcut(const QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Shortcut:
        return true;
    default:
        return false;
    }
}

} // namespace

OrderedInputApplication::OrderedInputApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    m_clock.start();
}

bool OrderedInputApplication::notify(QObject *receiver, QEvent *event)
{
    if (isKey(event)) {
        if (receiver->isWidgetType()) {
            if (m_keyReachedAWidget)
                *m_keyReachedAWidget = true;
        } else if (receiver->isWindowType() && event->spontaneous()) {
            // Straight from the window system: without a bridge holding it, the key goes on
            // from the window to its focused control before this returns. The control's handler
            // may run a message box, whose keys come in meanwhile: each key has its own answer.
            bool reachedAWidget = false;
            bool *outer = std::exchange(m_keyReachedAWidget, &reachedAWidget);
            const qint64 arrived = m_clock.elapsed();
            const bool result = QApplication::notify(receiver, event);
            m_keyReachedAWidget = outer;
            if (!reachedAWidget && QAccessible::isActive())
                m_heldSince.append(arrived);
            return result;
        } else if (receiver->isWindowType() && !m_heldSince.isEmpty()) {
            // The bridge sends a held key on to its window, in the order they came.
            m_heldSince.removeFirst();
            const bool result = QApplication::notify(receiver, event);
            if (m_heldSince.isEmpty() && m_waiting)
                m_waiting->quit();
            return result;
        }
    } else if (!m_heldSince.isEmpty() && isClickOrShortcut(event)
        && (event->spontaneous() || event->type() == QEvent::Shortcut)) {
        waitForHeldKeys();
    }
    return QApplication::notify(receiver, event);
}

void OrderedInputApplication::dropKeysAnsweredLongAgo()
{
    const qint64 now = m_clock.elapsed();
    while (!m_heldSince.isEmpty() && now - m_heldSince.first() > AnswerMs)
        m_heldSince.removeFirst();
}

void OrderedInputApplication::waitForHeldKeys()
{
    if (m_waiting)
        return;
    QEventLoop loop;
    m_waiting = &loop;
    // The answers for the held keys may already be queued: they are handled first.
    loop.processEvents(QEventLoop::ExcludeUserInputEvents);
    dropKeysAnsweredLongAgo();
    if (!m_heldSince.isEmpty()) {
        // No other input is taken meanwhile: it stays queued, in its order, behind this click.
        QTimer expiry;
        expiry.setSingleShot(true);
        connect(&expiry, &QTimer::timeout, &loop, &QEventLoop::quit);
        expiry.start(int(qMax<qint64>(0, m_heldSince.last() + AnswerMs - m_clock.elapsed())));
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        dropKeysAnsweredLongAgo();
    }
    m_waiting = nullptr;
    // Whatever is still held now was taken by the screen reader.
    m_heldSince.clear();
}
