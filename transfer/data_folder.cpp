/*
 * Turns two states of the Data folder, its absence and lock files that could not be removed, into
 * sentences for the user; nothing is printed here, so the caller decides where they go.
 */
#include "data_folder.h"

#include "data_paths.h"
#include "entry_batch.h"

#include <QDir>

namespace DataFolder {

std::optional<QString> problem(FileSystem &files)
{
    if (!DataPaths::folderExists(files))
        return QStringLiteral(
            "there is no folder Data in %1; tovrin-cards works in the Data folder "
            "below the current folder and never creates it")
            .arg(QDir::currentPath());
    return std::nullopt;
}

QStringList locksLeft(FileSystem &files)
{
    // Stays empty when no lock is reported.
    QStringList lines;
    for (const EntryBatch::LockLeft &lock : EntryBatch::takeLocksLeft(files))
        lines.append(QStringLiteral("cannot remove %1: %2; the next writer in Data removes it")
                         .arg(QString::fromLocal8Bit(lock.path), lock.reason));
    return lines;
}

} // namespace DataFolder
