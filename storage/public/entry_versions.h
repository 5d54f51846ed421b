#pragma once

#include "entry_file.h"

#include <QStringList>
#include <optional>
#include <vector>

class FileSystem;

// One version of an entry file as its status tells it, without reading it: a file replaced by
// rename has another inode, one changed in place another size, modification time or change
// time. The change time cannot be set back by hand, so an edit that keeps the size and the
// modification time to the nanosecond still shows.
struct EntryVersion
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedSeconds = 0;
    qint64 modifiedNanoseconds = 0;
    qint64 changedSeconds = 0;
    qint64 changedNanoseconds = 0;

    friend bool operator==(const EntryVersion &, const EntryVersion &) = default;
};

// The version of the entry file of each name, in order, found as readEntry finds it (its name
// matched ignoring letter case); none for a name without a regular file. Looked at on every core:
// a look-up asks this of every listed name each time.
std::vector<std::optional<EntryVersion>> entryVersions(FileSystem &files, const QStringList &names);

// The version of the master list file as the window saves it, or none.
std::optional<EntryVersion> masterListVersion(FileSystem &files);
