#include "own_folders.h"

#include "export_folder.h"
#include "file_system.h"
#include "native_files.h"

#include <cerrno>

bool makeOwnFolders(FileSystem &files, const QByteArray &path)
{
    const SystemCalls &calls = files.native().calls();
    for (qsizetype slash = path.indexOf('/', 1);; slash = path.indexOf('/', slash + 1)) {
        const QByteArray part = slash < 0 ? path : path.first(slash);
        if (calls.mkdir(part.constData(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash < 0)
            break;
    }
    return isExportFolder(files, path);
}
