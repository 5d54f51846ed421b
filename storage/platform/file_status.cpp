#include "native_files.h"

#include <cerrno>
#include <ctime>
#include <sys/stat.h>

namespace {

qint64 nanoseconds(const timespec &time)
{
    return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

} // namespace

std::optional<timespec> NativeFiles::filesClock()
{
    // The coarse clock is the one the kernel stamps files with: a finer one may be a step ahead of
    // it, and take a file changed in this very step for one changed before.
    timespec now;
    if (m_calls.clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0)
        return std::nullopt;
    return now;
}

std::optional<EntryFileStatus> NativeFiles::settled(const struct stat &st, const timespec &before)
{
    if (!S_ISREG(st.st_mode) || st.st_mtim.tv_sec >= before.tv_sec
        || st.st_ctim.tv_sec >= before.tv_sec)
        return std::nullopt;
    return EntryFileStatus { qint64(st.st_size), nanoseconds(st.st_mtim), nanoseconds(st.st_ctim),
        quint64(st.st_ino) };
}

std::optional<EntryFileStatus> NativeFiles::settledStatus(const QString &path)
{
    const std::optional<timespec> before = filesClock();
    const auto native = nativePath(path);
    struct stat st;
    if (!before || !native || m_calls.stat(native->constData(), &st) != 0)
        return std::nullopt;
    return settled(st, *before);
}

bool NativeFiles::isRegularFile(const QString &path)
{
    const auto native = nativePath(path);
    struct stat st;
    return native && m_calls.stat(native->constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool NativeFiles::exists(const QString &path)
{
    bool unreadable = false;
    const auto native = nativePath(path, &unreadable);
    struct stat st;
    if (!native)
        return unreadable;
    return m_calls.lstat(native->constData(), &st) == 0 || errno != ENOENT;
}

NativeFiles::Found NativeFiles::whatIsAt(const QString &path)
{
    bool unreadable = false;
    const auto native = nativePath(path, &unreadable);
    if (!native)
        return unreadable ? Found::Unknown : Found::Nothing;
    struct stat st;
    if (m_calls.stat(native->constData(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? Found::Nothing : Found::Unknown;
    return S_ISREG(st.st_mode) ? Found::RegularFile : Found::SomethingElse;
}

bool NativeFiles::isFolder(const QString &path)
{
    const auto native = nativePath(path);
    struct stat st;
    return native && m_calls.stat(native->constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool NativeFiles::isFile(const QString &path, const FileIdentity &identity)
{
    const auto native = nativePath(path);
    return native && identity.isFileAt(*native);
}

std::optional<struct stat> NativeFiles::statusAt(const QByteArray &native)
{
    struct stat st;
    if (m_calls.stat(native.constData(), &st) != 0)
        return std::nullopt;
    return st;
}

std::optional<struct stat> NativeFiles::linkStatusAt(const QByteArray &native)
{
    struct stat st;
    if (m_calls.lstat(native.constData(), &st) != 0)
        return std::nullopt;
    return st;
}
