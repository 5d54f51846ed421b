#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

class FileSystem;

// The folder the process works in, where Data is looked for.
namespace CurrentFolder {

// The absolute path of the working folder, as the system spells it; none when it cannot be told
// (removed meanwhile, or a folder above it unreadable).
std::optional<QByteArray> path(FileSystem &files);

// Makes `path` the working folder. The system's reason when it cannot, empty when it did.
QString enter(FileSystem &files, const QByteArray &path);

} // namespace CurrentFolder
