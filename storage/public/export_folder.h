#pragma once

#include <QByteArray>

class FileSystem;

// Whether a folder (or a link to one) is at `path`, as the command line names it: where an export
// of one card file each may write.
bool isExportFolder(FileSystem &files, const QByteArray &path);
