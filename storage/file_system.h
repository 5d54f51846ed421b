#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

// The one layer that knows the platform. Above it, paths are spelled as the program builds them:
// relative to the working directory, with backslashes (".\Data\Smith-John.dat"). Here they become
// native paths, every part matched ignoring letter case, and every write is an atomic replace.
namespace FileSystem {

// Whether `name` may be used as one file name: none of \ / : * ? " < > | and no control character.
bool isAllowedName(QStringView name);

// The native path of a program path, resolving each part ignoring letter case (an exact match
// first, else the first match in byte order, else the part as written). Empty parts, "." or ".."
// after the leading ".", and parts that are not allowed names are refused: no value.
std::optional<QByteArray> nativePath(const QString &path);

// The whole contents of the file; "Cannot open file <path>" when it cannot be read.
QByteArray readFile(const QString &path);

// Replaces the file's contents atomically: the bytes go to a temporary file in the same folder,
// are synced, and the temporary file is renamed over the target; then the folder is synced.
// "Cannot create file <path>" when the target cannot be replaced (folder missing, refused name,
// a folder in its place, owner-write bit clear); "Stream write error" when the bytes do not all
// reach the disk. Either way the old file stays whole and no temporary file is left.
void replaceFile(const QString &path, const QByteArray &contents);

// The same replace for contents made piece by piece: `produce` hands each piece, in order, to the
// `put` it is given, which writes it and returns false once a write has failed (produce may stop
// then). A failure raised by `produce` leaves the old file whole and is passed on.
using Put = std::function<bool(QByteArrayView piece)>;
void replaceFileWith(const QString &path, const std::function<void(const Put &put)> &produce);

// Removes the file if it can; the outcome is not reported.
void removeFile(const QString &path);

} // namespace FileSystem
