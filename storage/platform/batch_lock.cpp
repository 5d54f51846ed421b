#include "batch_lock.h"

#include "native_files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

BatchLock::BatchLock(NativeFiles &native, const QByteArray &folder)
    : m_native(native)
{
    const SystemCalls &calls = native.calls();
    struct stat where;
    if (calls.stat(folder.constData(), &where) != 0 || !(where.st_mode & S_IWUSR))
        return;
    // A cleaner may take the lock of a file just made before its maker does, and remove it: the
    // maker then holds the lock of a file no longer there, and makes another.
    for (int attempt = 0; attempt < 3; ++attempt) {
        QByteArray name = folder + '/' + NativeFiles::BatchPrefix + "XXXXXX";
        Descriptor fd(calls, calls.mkostemp(name.data(), O_CLOEXEC));
        if (!fd.isValid())
            return;
        struct stat status;
        if (calls.flock(fd.get(), LOCK_EX) == 0 && calls.fstat(fd.get(), &status) == 0
            && status.st_nlink > 0) {
            m_fd = std::move(fd);
            m_name = name;
            return;
        }
        calls.unlink(name.constData());
    }
}

BatchLock::~BatchLock()
{
    if (m_fd.isValid() && m_native.calls().unlink(m_name.constData()) != 0 && errno != ENOENT)
        m_native.noteLeftBehind({ m_name, errno });
}
