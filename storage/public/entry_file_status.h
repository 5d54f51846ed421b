#pragma once

#include "entry_file.h"

#include <QtGlobal>
#include <optional>

class FileSystem;

// One version of an entry file as the system describes it: a file replaced by rename has another
// inode, one written in place another size or time of change. A later look that finds the same
// status finds the same bytes, if the status was taken after the file's last change had settled:
// see `entryFileStatus`.
struct EntryFileStatus
{
    qint64 size = 0;
    qint64 modified = 0; // nanoseconds since 1970
    qint64 changed = 0; // the inode's change, nanoseconds since 1970
    quint64 inode = 0;

    bool operator==(const EntryFileStatus &) const = default;
};

// The status of the entry file of `name`, found ignoring letter case. None when there is no such
// file, when it cannot be looked at, or when it was changed within the second this is asked in (or
// later, by a clock ahead of this one): the file system's clock moves in steps, so such a file may
// be written again within one step and keep every part of its status. Its bytes must then be read.
std::optional<EntryFileStatus> entryFileStatus(FileSystem &files, const EntryName &name);

// readEntry, giving also the status of the very file read, taken before its bytes were read
// through the same descriptor, by the same rule as `entryFileStatus`.
Entry readEntry(FileSystem &files, const EntryName &name, std::optional<EntryFileStatus> &status);
