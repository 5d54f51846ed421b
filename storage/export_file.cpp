#include "export_file.h"

#include "file_system.h"
#include "native_files.h"

QString writeExportFile(FileSystem &files, const QByteArray &path, const QByteArray &bytes)
{
    return files.native().replaceNativeFile(path, bytes);
}
