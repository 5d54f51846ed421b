#include "file_system.h"

#include "descriptor.h"
#include "tovrin_error.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace FileSystem {

std::optional<QByteArray> readWholeFile(
    const QString &path, FileIdentity *identity, bool roomToGrow)
{
    const auto native = nativePath(path);
    if (!native)
        return std::nullopt;
    // Only a regular file is read: a pipe or a device under an entry's name would block the read
    // or never end it.
    const Descriptor fd(::open(native->constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st;
    if (!fd.isValid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;

    // Read straight into the result, sized as the file is now; a file that grows meanwhile is
    // still read to its end.
    const qsizetype room = roomToGrow ? qsizetype(st.st_size) / 64 + 4096 : 0;
    QByteArray bytes(qsizetype(st.st_size) + 1 + room, Qt::Uninitialized);
    qsizetype filled = 0;
    for (;;) {
        if (filled == bytes.size())
            bytes.resize(bytes.size() * 2);
        const ssize_t n = ::read(fd.get(), bytes.data() + filled, size_t(bytes.size() - filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        filled += n;
    }
    bytes.truncate(filled);
    if (identity)
        *identity = FileIdentity::ofDescriptor(fd.get());
    return bytes;
}

QByteArray readFile(const QString &path, FileIdentity *identity, bool roomToGrow)
{
    std::optional<QByteArray> bytes = readWholeFile(path, identity, roomToGrow);
    if (!bytes)
        throw TovrinError::cannotOpen(path);
    return std::move(*bytes);
}

} // namespace FileSystem
