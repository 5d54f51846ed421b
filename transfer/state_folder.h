#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

class FileSystem;

// Where tovrin-cards keeps what it must remember between runs (a sync's state, a merge's undo
// record): $XDG_STATE_HOME/tovrin/, by default ~/.local/state/tovrin/, never inside Data.
namespace StateFolder {

QString path();

// Makes the folder where it is missing, for its owner alone; false when it cannot be.
bool make(FileSystem &files);

// A name for the working folder, which holds Data, to begin the names of its files there: the
// same folder reached by another path (a link) has the same one.
QString workingFolderKey();

// The whole of the file at `path`, none when it cannot be read (or is not there).
std::optional<QByteArray> contents(FileSystem &files, const QString &path);

} // namespace StateFolder
