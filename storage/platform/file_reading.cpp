#include "native_files.h"

#include "descriptor.h"
#include "tovrin_error.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// The whole file open on `fd`, read from its start.
std::optional<QByteArray> readAll(const SystemCalls &calls, int fd, qsizetype size, bool roomToGrow)
{
    // Read straight into the result, sized as the file is now; a file that grows meanwhile is
    // still read to its end.
    const qsizetype room = roomToGrow ? size / 64 + 4096 : 0;
    QByteArray bytes(size + 1 + room, Qt::Uninitialized);
    qsizetype filled = 0;
    for (;;) {
        if (filled == bytes.size())
            bytes.resize(bytes.size() * 2);
        const ssize_t n = calls.read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        filled += n;
    }
    bytes.truncate(filled);
    return bytes;
}

// A file rewritten in place while it is read is read again, this many times at most.
constexpr int ReadAttempts = 3;

} // namespace

std::optional<QByteArray> NativeFiles::readWholeFile(
    const QString &path, FileIdentity *identity, bool roomToGrow)
{
    const auto native = nativePath(path);
    if (!native)
        return std::nullopt;
    for (int attempt = 0; attempt < ReadAttempts; ++attempt) {
        // Only a regular file is read: a pipe or a device under an entry's name would block the
        // read or never end it.
        const Descriptor fd(
            m_calls, m_calls.open(native->constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        struct stat st;
        if (!fd.isValid() || m_calls.fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
            return std::nullopt;
        if (!identity)
            return readAll(m_calls, fd.get(), qsizetype(st.st_size), roomToGrow);
        // The identity stands for these very bytes: a later look that finds it takes the file
        // as read. A writer that rewrote the file in place while it was read has left another
        // size or time, and a reader stopped between its writes would keep half of the file.
        FileIdentity opened = FileIdentity::ofDescriptor(m_calls, fd.get());
        std::optional<QByteArray> bytes
            = readAll(m_calls, fd.get(), qsizetype(st.st_size), roomToGrow);
        if (!bytes)
            return std::nullopt;
        if (opened.isFileAt(*native)) {
            *identity = std::move(opened);
            return bytes;
        }
    }
    return std::nullopt;
}

std::optional<QByteArray> NativeFiles::readWholeFile(
    const QString &path, std::optional<EntryFileStatus> &status)
{
    status.reset();
    const std::optional<timespec> before = filesClock();
    const auto native = nativePath(path);
    if (!native)
        return std::nullopt;
    const Descriptor fd(
        m_calls, m_calls.open(native->constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st;
    if (!fd.isValid() || m_calls.fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    // Taken before the bytes: a writer that changes the file while it is read leaves it with
    // another status than this one, so the next look reads it again.
    if (before)
        status = settled(st, *before);
    return readAll(m_calls, fd.get(), qsizetype(st.st_size), false);
}

std::optional<QByteArray> NativeFiles::readNativeFile(const QByteArray &native)
{
    const Descriptor fd(m_calls, m_calls.open(native.constData(), O_RDONLY | O_CLOEXEC));
    if (!fd.isValid())
        return std::nullopt;
    return readAll(m_calls, fd.get(), 0, false);
}

QByteArray NativeFiles::readFile(const QString &path, FileIdentity *identity, bool roomToGrow)
{
    std::optional<QByteArray> bytes = readWholeFile(path, identity, roomToGrow);
    if (!bytes)
        throw TovrinError::cannotOpen(path);
    return std::move(*bytes);
}

std::optional<QByteArray> NativeFiles::readRegularNativeFile(const QByteArray &native) const
{
    const Descriptor fd(
        m_calls, m_calls.open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st;
    if (!fd.isValid() || m_calls.fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return readAll(m_calls, fd.get(), qsizetype(st.st_size), false);
}
