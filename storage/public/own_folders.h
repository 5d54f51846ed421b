#pragma once

#include <QByteArray>

class FileSystem;

// Makes the folder at the absolute `path` and each missing one above it, for the owner alone
// (0700), as a program's own state folder is made; true when a folder is there afterwards.
bool makeOwnFolders(FileSystem &files, const QByteArray &path);
