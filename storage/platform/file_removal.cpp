#include "file_system.h"

#include <sys/stat.h>
#include <unistd.h>

namespace FileSystem {

void removeFile(const QString &path)
{
    const auto native = nativePath(path);
    if (!native)
        return;
    // A folder whose owner may not write it keeps its files, also when root, who ignores
    // permissions, deletes.
    const qsizetype slash = native->lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : native->first(slash);
    struct stat st;
    if (::stat(folder.constData(), &st) == 0 && (st.st_mode & S_IWUSR))
        ::unlink(native->constData());
}

} // namespace FileSystem
