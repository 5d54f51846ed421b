#pragma once

#include <QString>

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

} // namespace StateFolder
