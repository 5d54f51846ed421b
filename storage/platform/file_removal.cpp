#include "file_system.h"

#include <unistd.h>

namespace FileSystem {

void removeFile(const QString &path)
{
    if (const auto native = nativePath(path))
        ::unlink(native->constData());
}

} // namespace FileSystem
