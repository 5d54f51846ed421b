#include "temporary_file.h"

#include "native_files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <utility>

namespace {

// The mode bits open() with 0666 would give a new file. mkostemp makes its file 0600, and the
// process's umask can only be read by setting it, so it is set back at once.
mode_t newFileMode(const SystemCalls &calls)
{
    const mode_t mask = calls.umask(0);
    calls.umask(mask);
    return 0666 & ~mask;
}

} // namespace

TemporaryFile::TemporaryFile(const NativeFiles &native, const QByteArray &folder)
    : m_calls(&native.calls())
    , m_name(folder + '/' + NativeFiles::TemporaryPrefix + "XXXXXX")
    , m_fd(*m_calls, m_calls->mkostemp(m_name.data(), O_CLOEXEC))
    , m_made(m_fd.isValid())
{
    if (!m_made)
        m_error = errno;
    else
        holdLock(folder);
}

TemporaryFile::TemporaryFile(const NativeFiles &native, const QByteArray &name, mode_t mode)
    : m_calls(&native.calls())
    , m_name(name)
    , m_fd(*m_calls, m_calls->open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode))
    , m_made(m_fd.isValid())
{
    if (!m_made)
        m_error = errno;
}

TemporaryFile::~TemporaryFile()
{
    if (m_made && !m_committed)
        m_calls->unlink(m_name.constData());
}

TemporaryFile::TemporaryFile(TemporaryFile &&other) noexcept
    : m_calls(other.m_calls)
    , m_name(std::move(other.m_name))
    , m_fd(std::move(other.m_fd))
    , m_made(std::exchange(other.m_made, false))
    , m_written(other.m_written)
    , m_committed(other.m_committed)
    , m_syncFailed(other.m_syncFailed)
    , m_error(other.m_error)
{
}

void TemporaryFile::takeOver(const struct stat *old)
{
    if (!old) {
        m_calls->fchmod(m_fd.get(), newFileMode(*m_calls));
        return;
    }
    m_calls->fchmod(m_fd.get(), old->st_mode & 07777);
    // Only root may give the file back to another owner; for anyone else this is a no-op.
    if (m_calls->fchown(m_fd.get(), old->st_uid, old->st_gid) != 0) { }
}

bool TemporaryFile::setMode(mode_t mode)
{
    if (m_calls->fchmod(m_fd.get(), mode) == 0)
        return true;
    m_error = errno;
    m_written = false;
    return false;
}

bool TemporaryFile::write(QByteArrayView bytes)
{
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (m_written && left > 0) {
        const ssize_t n = m_calls->write(m_fd.get(), p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_error = n < 0 ? errno : ENOSPC;
            m_written = false;
            break;
        }
        p += n;
        left -= n;
    }
    return m_written;
}

bool TemporaryFile::sync(FileIdentity *synced)
{
    if (!m_written)
        return false;
    if (m_calls->fsync(m_fd.get()) != 0) {
        m_error = errno;
        m_syncFailed = true;
        return false;
    }
    if (synced)
        *synced = FileIdentity::ofDescriptor(*m_calls, m_fd.get());
    return close();
}

bool TemporaryFile::close()
{
    if (!m_written)
        return false;
    if (!m_fd.close()) {
        m_error = errno;
        m_written = false;
        return false;
    }
    return true;
}

bool TemporaryFile::commitAs(const QByteArray &target)
{
    m_committed = m_calls->rename(m_name.constData(), target.constData()) == 0;
    if (!m_committed)
        m_error = errno;
    return m_committed;
}

// A remover that locked the new file first has removed it: then another is made. Without a lock
// (a file system that has none) the file is written all the same.
void TemporaryFile::holdLock(const QByteArray &folder)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        struct stat status;
        if (m_calls->flock(m_fd.get(), LOCK_EX) != 0 || m_calls->fstat(m_fd.get(), &status) != 0
            || status.st_nlink > 0)
            return;
        m_name = folder + '/' + NativeFiles::TemporaryPrefix + "XXXXXX";
        m_fd = Descriptor(*m_calls, m_calls->mkostemp(m_name.data(), O_CLOEXEC));
        if (!m_fd.isValid())
            break;
    }
    if (!m_fd.isValid()) {
        m_error = errno;
        m_made = false;
    }
}
