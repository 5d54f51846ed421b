#include "file_identity.h"

#include <fcntl.h>
#include <sys/stat.h>

FileIdentity::FileIdentity(const FileIdentity &other)
    : m_calls(other.m_calls)
    , m_held(other.m_held.isValid()
              ? Descriptor(*m_calls, m_calls->fcntl(other.m_held.get(), F_DUPFD_CLOEXEC, 0))
              : Descriptor())
    , m_device(other.m_device)
    , m_inode(other.m_inode)
    , m_size(other.m_size)
    , m_modified(other.m_modified)
{
}

FileIdentity &FileIdentity::operator=(const FileIdentity &other)
{
    if (this != &other)
        *this = FileIdentity(other);
    return *this;
}

FileIdentity FileIdentity::ofDescriptor(const SystemCalls &calls, int fd)
{
    FileIdentity identity;
    struct stat st;
    if (calls.fstat(fd, &st) != 0)
        return identity;
    identity.m_calls = &calls;
    identity.m_held = Descriptor(calls, calls.fcntl(fd, F_DUPFD_CLOEXEC, 0));
    identity.m_device = st.st_dev;
    identity.m_inode = st.st_ino;
    identity.m_size = st.st_size;
    identity.m_modified = st.st_mtim;
    return identity;
}

bool FileIdentity::isFileAt(const QByteArray &path) const
{
    struct stat st;
    if (!m_held.isValid() || m_calls->stat(path.constData(), &st) != 0)
        return false;
    return st.st_dev == m_device && st.st_ino == m_inode && st.st_size == m_size
        && st.st_mtim.tv_sec == m_modified.tv_sec && st.st_mtim.tv_nsec == m_modified.tv_nsec;
}

void FileIdentity::letGoInBackground(BackgroundCloses &closes)
{
    if (m_held.isValid())
        closes.close(m_held.release());
    *this = FileIdentity();
}

void FileIdentity::dropCachedPages() const
{
    if (m_held.isValid())
        static_cast<void>(m_calls->posix_fadvise(m_held.get(), 0, 0, POSIX_FADV_DONTNEED));
}
