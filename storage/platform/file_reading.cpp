#include "native_files.h"

#include "descriptor.h"
#include "tovrin_error.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

QByteArray NativeFiles::readFile(const QString &path, FileIdentity *identity, bool roomToGrow)
{
    const auto native = nativePath(path);
    if (!native)
        throw TovrinError::cannotOpen(path);
    // Only a regular file is read: a pipe or a device under an entry's name would block the read
    // or never end it.
    const Descriptor fd(
        m_calls, m_calls.open(native->constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st;
    if (!fd.isValid() || m_calls.fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        throw TovrinError::cannotOpen(path);

    // Read straight into the result, sized as the file is now; a file that grows meanwhile is
    // still read to its end.
    const qsizetype room = roomToGrow ? qsizetype(st.st_size) / 64 + 4096 : 0;
    QByteArray bytes(qsizetype(st.st_size) + 1 + room, Qt::Uninitialized);
    qsizetype filled = 0;
    for (;;) {
        if (filled == bytes.size())
            bytes.resize(bytes.size() * 2);
        const ssize_t n
            = m_calls.read(fd.get(), bytes.data() + filled, size_t(bytes.size() - filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw TovrinError::cannotOpen(path);
        if (n == 0)
            break;
        filled += n;
    }
    bytes.truncate(filled);
    if (identity)
        *identity = FileIdentity::ofDescriptor(m_calls, fd.get());
    return bytes;
}
