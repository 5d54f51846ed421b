#pragma once

#include "descriptor.h"

#include <QString>

class NativeFiles;

// The folder that holds the file at a program path, locked against every other writer of that
// file for as long as this object lives: an exclusive advisory lock on the folder itself, which
// every process that writes the folder takes the same way, so no lock file can be mistaken for
// a contact. A lock another process holds is waited for up to a few seconds; then, or when the
// folder cannot be opened, "Cannot create file <path>" is raised.
class FolderLock
{
public:
    FolderLock(NativeFiles &files, const QString &path);

private:
    // Closing the only descriptor of the lock releases it.
    Descriptor m_folder;
};
