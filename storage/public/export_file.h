#pragma once

#include <QByteArray>
#include <QString>

class FileSystem;

// Writes `bytes` as the whole of the file at `path`, as the command line names it: atomically, by
// a temporary file in the same folder renamed over it once synced, and the folder synced after.
// Returns the system's reason when the file cannot be written, empty when it was; the old file
// then stays whole, and no temporary file is left.
QString writeExportFile(FileSystem &files, const QByteArray &path, const QByteArray &bytes);
