#include "process_lock.h"

#include "descriptor.h"
#include "file_system.h"
#include "native_files.h"

#include <QDeadlineTimer>
#include <QThread>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

ProcessLock::ProcessLock(FileSystem &files, const QByteArray &path)
    : m_files(files)
    , m_path(path)
{
}

ProcessLock::~ProcessLock() = default;

bool ProcessLock::lock(int waitMs)
{
    const SystemCalls &calls = m_files.native().calls();
    if (!m_file) {
        const int fd = calls.open(m_path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        m_file = std::make_unique<Descriptor>(calls, fd);
    }
    const QDeadlineTimer deadline(waitMs);
    for (;;) {
        if (calls.flock(m_file->get(), LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK || deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
}
