#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class FileSystem;

// The folder Data below the working folder, as Tovrin finds it: its name and the master list's
// matched ignoring letter case. tovrin-cards never creates the folder.
namespace DataFolder {

// Why there is no Data folder to work in, if there is none.
std::optional<QString> problem(FileSystem &files);

// What a writer says of the lock files its batches that have ended left in Data (the disk would
// not remove them): a line each, "cannot remove Data/.tovrin-batch-XXXXXX: <reason>; the next
// writer in Data removes it". Its work is done all the same.
QStringList locksLeft(FileSystem &files);

} // namespace DataFolder
