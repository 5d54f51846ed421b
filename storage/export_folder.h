#pragma once

#include <QByteArray>

class FileSystem;

// Whether a folder (or a link to one) is at `path`, as the command line names it: where an export
// of one card file each may write.
bool isExportFolder(FileSystem &files, const QByteArray &path);

// Makes the folder at the absolute `path` and each missing one above it, for the owner alone
// (0700), as a program's own state folder is made; true when a folder is there afterwards.
bool makeOwnFolders(FileSystem &files, const QByteArray &path);
