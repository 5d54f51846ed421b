#include "native_files.h"

#include <sys/stat.h>

void NativeFiles::removeFile(const QString &path)
{
    const auto native = nativePath(path);
    if (!native)
        return;
    // A folder whose owner may not write it keeps its files, also when root, who ignores
    // permissions, deletes.
    struct stat st;
    if (m_calls.stat(folderOf(*native).constData(), &st) == 0 && (st.st_mode & S_IWUSR))
        m_calls.unlink(native->constData());
}
