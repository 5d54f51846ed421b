#include "background_closes.h"

#include <QThreadPool>

BackgroundCloses::BackgroundCloses(const SystemCalls &calls)
    : m_calls(calls)
{
}

BackgroundCloses::~BackgroundCloses()
{
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [this] { return m_running == 0; });
}

void BackgroundCloses::close(int fd)
{
    {
        const std::lock_guard lock(m_mutex);
        ++m_running;
    }
    QThreadPool::globalInstance()->start([this, fd] {
        m_calls.close(fd);
        const std::lock_guard lock(m_mutex);
        --m_running;
        m_done.notify_all();
    });
}
