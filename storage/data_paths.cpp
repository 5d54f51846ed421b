#include "data_paths.h"

#include "file_system.h"
#include "native_files.h"

namespace DataPaths {

namespace {

// The folder as one path: no part may be empty.
QString folderPath() { return Folder.chopped(1); }

} // namespace

bool folderExists(FileSystem &files) { return files.native().isFolder(folderPath()); }

bool masterListExists(FileSystem &files) { return files.native().isRegularFile(MasterList); }

void prepareEntryLookups(FileSystem &files) { files.native().prepareFolder(folderPath()); }

} // namespace DataPaths
