#pragma once

#include <QString>

class FileSystem;

// Where the data live, as program paths: relative to the working folder, with backslashes, as
// messages show them.
namespace DataPaths {

// The folder of the entry files and the master list.
inline const QString Folder = QStringLiteral(".\\Data\\");
// The master list as the window first loads it; the letter case of a path's parts never matters
// when it is found.
inline const QString StartUpMasterList = QStringLiteral(".\\data\\masterlist.tvx");
// The master list as every save writes it.
inline const QString MasterList = QStringLiteral(".\\Data\\masterlist.tvx");

// Whether the folder Data is there (its name matched ignoring letter case, as every path's is).
bool folderExists(FileSystem &files);

// Whether Data holds a master list file; a folder without one is an empty list.
bool masterListExists(FileSystem &files);

// Starts learning the names in Data in the background: entry files are found ignoring letter
// case, and a Save soon after then need not look through a folder of many entries.
void prepareEntryLookups(FileSystem &files);

} // namespace DataPaths
