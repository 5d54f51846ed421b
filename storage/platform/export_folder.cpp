#include "export_folder.h"

#include "file_system.h"
#include "native_files.h"

#include <sys/stat.h>

bool isExportFolder(FileSystem &files, const QByteArray &path)
{
    struct stat status;
    return files.native().calls().stat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode);
}
