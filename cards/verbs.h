#pragma once

#include <QByteArrayList>

class FileSystem;

// The verbs of tovrin-cards, one file each: each reads its own arguments (those after the verb)
// and returns the program's exit status.
namespace Verbs {

int import(FileSystem &files, const QByteArrayList &args);
int exportTo(FileSystem &files, const QByteArrayList &args);
int query(FileSystem &files, const QByteArrayList &args);
int duplicates(FileSystem &files, const QByteArrayList &args);
// `argv0` is the program's name, for the Qt application a sync runs in.
int sync(FileSystem &files, const QByteArrayList &args, char *argv0);

// Takes --folder DIR out of the command line (`args`, the verb first) and makes DIR the working
// folder, the files the verb names made absolute first. -1 to go on, else the exit status.
int enterFolderOption(FileSystem &files, QByteArrayList &args);

// Says what is wrong with the command line on standard error and returns 2.
int usage(const char *problem);

} // namespace Verbs
