#pragma once

#include "entry_file.h"

#include <QByteArray>
#include <QList>

class FileSystem;

// An entry file as a caller read it.
struct EntryFileBytes
{
    EntryName name;
    QByteArray bytes;
};

// Removes the entry files of `entries`, each only where it still holds the bytes it was read
// with: a file another writer saved since stays. All under the lock of the folder, then one sync
// of the folder for all of them, which a removal one by one would pay for each. A file already
// gone is no failure. Returns the names whose files stay because they hold other bytes now.
// "Cannot delete file <path>" when a file that should go cannot (a folder whose owner-write bit is
// clear keeps its files), or the removals may not reach the disk; the files before it are gone.
QList<EntryName> deleteEntriesIfStill(FileSystem &files, const QList<EntryFileBytes> &entries);
