#pragma once

#include "folder_watch.h"

#include <QString>

class FileSystem;

// Whether Data, where `changes` say it changed, holds just what the last sync with the book at
// `book` agreed: its entry files have the agreed fields, and the master list names the agreed
// contacts. Then the changes were that sync's own writes, or were undone since, and there is
// nothing to send. Reads only the files that changed, and no more than a few hundred of them:
// past that, a sync costs little more than the look.
bool holdsWhatWasAgreed(
    FileSystem &files, const FolderWatch::Changes &changes, const QString &book);
