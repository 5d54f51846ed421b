#pragma once

#include "file_identity.h"

#include <QByteArray>
#include <QString>
#include <optional>

// The one layer that knows the platform. Above it, paths are spelled as the program builds them:
// relative to the working directory, with backslashes (".\Data\Smith-John.dat"). Here they become
// native paths, every part matched ignoring letter case, and every write is an atomic replace.
namespace FileSystem {

// Whether `name` may be used as one file name: none of \ / : * ? " < > | and no control character.
bool isAllowedName(QStringView name);

// Whether two file names name the same file: equal once letter case is ignored, by Unicode's
// simple case folding of every code point, as QString::compare with Qt::CaseInsensitive does.
// Nothing else is folded: other normalisations, spaces and invisible characters count.
bool isSameFileName(QStringView a, QStringView b);

// A hash of a name under that rule: names that are the same file have the same fingerprint.
quint64 fileNameFingerprint(QStringView name);

// The native path of a program path, resolving each part ignoring letter case (an exact match
// first, else the first match in byte order, else the part as written). Empty parts, "." or ".."
// after the leading ".", and parts that are not allowed names are refused: no value.
std::optional<QByteArray> nativePath(const QString &path);

// Starts learning the names in the folder of program path `path` in the background, so that the
// first path resolved in it later need not look through a folder of many entries then.
void prepareFolder(const QString &path);

// The whole contents of the file; "Cannot open file <path>" when it cannot be read. `identity`,
// where given, receives the identity of the file that was read, taken from the same descriptor.
// With `roomToGrow`, memory for a 64th more is left after the bytes, untouched until used: bytes
// inserted later then need not move the whole file to new memory.
QByteArray readFile(const QString &path, FileIdentity *identity = nullptr, bool roomToGrow = false);

// The same, with no value instead of the error: for a look that is taken again later.
std::optional<QByteArray> readWholeFile(
    const QString &path, FileIdentity *identity = nullptr, bool roomToGrow = false);

// Whether a regular file is at the path, or a link to one.
bool isRegularFile(const QString &path);

// Whether the file at the path is the very version that `identity` names.
bool isFile(const QString &path, const FileIdentity &identity);

// Replaces the file's contents atomically: the bytes go to a temporary file in the same folder,
// are synced, and the temporary file is renamed over the target; then the folder is synced.
// "Cannot create file <path>" when the target cannot be replaced (folder missing, refused name,
// a folder in its place, owner-write bit clear on the file or on its folder); "Stream write error"
// when the bytes do not all reach the disk. Either way the old file stays whole and no temporary
// file is left. `written`, where given, receives the identity of the file now in place.
void replaceFile(const QString &path, const QByteArray &contents, FileIdentity *written = nullptr);

// Removes the file if it can, and not from a folder whose owner-write bit is clear; the outcome
// is not reported.
void removeFile(const QString &path);

} // namespace FileSystem
