#include "file_system.h"

#include <sys/stat.h>

namespace FileSystem {

bool isRegularFile(const QString &path)
{
    const auto native = nativePath(path);
    struct stat st;
    return native && ::stat(native->constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isFile(const QString &path, const FileIdentity &identity)
{
    const auto native = nativePath(path);
    return native && identity.isFileAt(*native);
}

} // namespace FileSystem
