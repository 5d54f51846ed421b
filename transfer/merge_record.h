#pragma once

#include "entry_file.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

class FileSystem;

// What one merge run changed in Data, so that `duplicates --undo` can put it back byte for byte:
// each entry file it rewrote or removed, with its bytes before and after (none: no file), and
// which entries became which. Kept in the state folder beside the sync's state, one file per run
// in slots of their own, the last Slots runs of each Data folder; an undo marks its run undone.
struct MergeRecord
{
    struct FileChange
    {
        EntryName name;
        std::optional<QByteArray> before;
        std::optional<QByteArray> after;
    };
    struct Merge
    {
        EntryName kept;
        QList<EntryName> removed;
    };

    static constexpr int Slots = 10;

    quint64 run = 0; // counts the runs of this folder, from 1
    bool undone = false;
    QList<Merge> merges;
    QList<FileChange> files;

    // The newest run not undone yet, if any.
    static std::optional<MergeRecord> latest(FileSystem &files);
    // The number the next run gets.
    static quint64 nextRun(FileSystem &files);
    // Writes the record into its slot, atomically; the system's reason when it cannot be.
    QString save(FileSystem &files) const;
    // Where the record of this run is kept.
    QString path() const;
};
