#include "native_files.h"

#include <sys/stat.h>

bool NativeFiles::isRegularFile(const QString &path)
{
    const auto native = nativePath(path);
    struct stat st;
    return native && m_calls.stat(native->constData(), &st) == 0 && S_ISREG(st.st_mode);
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
