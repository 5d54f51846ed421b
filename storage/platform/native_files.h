#pragma once

#include "background_closes.h"
#include "file_identity.h"
#include "folder_listings.h"
#include "system_calls.h"

#include <QByteArray>
#include <QString>
#include <optional>

// The one layer that knows the platform. Above it, paths are spelled as the program builds them:
// relative to the working directory, with backslashes (".\Data\Smith-John.dat"). Here they become
// native paths, every part matched ignoring letter case, and every write is an atomic replace.
// Every call to the system goes through `calls`.
class NativeFiles
{
public:
    explicit NativeFiles(const SystemCalls &calls);
    NativeFiles(const NativeFiles &) = delete;
    NativeFiles &operator=(const NativeFiles &) = delete;

    const SystemCalls &calls() const { return m_calls; }

    BackgroundCloses &backgroundCloses() { return m_closes; }

    // The native path of a program path, resolving each part ignoring letter case (an exact match
    // first, else the first match in byte order, else the part as written). Empty parts, "." or
    // ".." after the leading ".", and parts that are not allowed names are refused: no value.
    std::optional<QByteArray> nativePath(const QString &path);

    // Starts learning the names in the folder of program path `path` in the background, so that
    // the first path resolved in it later need not look through a folder of many entries then.
    void prepareFolder(const QString &path);

    // The whole contents of the file; "Cannot open file <path>" when it cannot be read.
    // `identity`, where given, receives the identity of the file that was read, taken from the
    // same descriptor. With `roomToGrow`, memory for a 64th more is left after the bytes,
    // untouched until used: bytes inserted later then need not move the whole file to new memory.
    QByteArray readFile(
        const QString &path, FileIdentity *identity = nullptr, bool roomToGrow = false);

    // The same, with no value instead of the error: for a look that is taken again later.
    std::optional<QByteArray> readWholeFile(
        const QString &path, FileIdentity *identity = nullptr, bool roomToGrow = false);

    // Whether a regular file is at the path, or a link to one.
    bool isRegularFile(const QString &path);

    // Whether a folder is at the path, or a link to one.
    bool isFolder(const QString &path);

    // Whether the file at the path is the very version that `identity` names.
    bool isFile(const QString &path, const FileIdentity &identity);

    // Replaces the file's contents atomically: the bytes go to a temporary file in the same
    // folder, are synced, and the temporary file is renamed over the target; then the folder is
    // synced. "Cannot create file <path>" when the target cannot be replaced (folder missing,
    // refused name, a folder in its place, owner-write bit clear on the file or on its folder);
    // "Stream write error" when the bytes do not all reach the disk. Either way the old file
    // stays whole and no temporary file is left. `written`, where given, receives the identity
    // of the file now in place.
    void replaceFile(
        const QString &path, const QByteArray &contents, FileIdentity *written = nullptr);

    // The same for a native path named from outside (a command line), which is taken as it is:
    // the system's reason when the file cannot be replaced, empty when it was.
    QString replaceNativeFile(const QByteArray &native, const QByteArray &contents);

    // Removes the file if it can, and not from a folder whose owner-write bit is clear; the
    // outcome is not reported.
    void removeFile(const QString &path);

private:
    const SystemCalls &m_calls;
    FolderListings m_listings;
    BackgroundCloses m_closes;
};

// The folder part of a native path: "." for a name alone.
QByteArray folderOf(const QByteArray &native);
