#include "native_files.h"

#include <cerrno>
#include <sys/stat.h>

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
