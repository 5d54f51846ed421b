#pragma once

#include "background_closes.h"
#include "entry_file_status.h"
#include "file_identity.h"
#include "folder_listings.h"
#include "system_calls.h"

#include <QByteArray>
#include <QString>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <vector>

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
    // Nor is there one when a folder on the way cannot be read; `unreadable`, where given, then
    // says so.
    std::optional<QByteArray> nativePath(const QString &path, bool *unreadable = nullptr);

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

    // The same, and the status of the file read, taken from the same descriptor before its
    // bytes; none as `settledStatus` says.
    std::optional<QByteArray> readWholeFile(
        const QString &path, std::optional<EntryFileStatus> &status);

    // The status of the regular file at the path, when its last change is settled: changed
    // before the second the clock of the files' times is in now.
    std::optional<EntryFileStatus> settledStatus(const QString &path);

    // Whether a regular file is at the path, or a link to one.
    bool isRegularFile(const QString &path);

    // Whether anything is at the path: a file, a folder, a link (even one leading nowhere). A
    // folder on the way that cannot be read counts as something there.
    bool exists(const QString &path);

    enum class Found { Nothing, RegularFile, SomethingElse, Unknown };
    // What is at the path, following a link; Unknown when it cannot be looked at.
    Found whatIsAt(const QString &path);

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
    // the system's reason when the file cannot be replaced or synced, empty when it was.
    QString replaceNativeFile(const QByteArray &native, const QByteArray &contents);

    // Removes the file, and syncs its folder; silent when there is no such file. "Cannot delete
    // file <path>" when it stays, or its removal may not reach the disk: also from a folder whose
    // owner-write bit is clear, where files are kept even when root deletes.
    void removeFile(const QString &path);

    // Removes the temporary files of writers that died while writing in the native folder
    // `folder`, and only those: a writer holds a lock on its temporary file, or on its batch's
    // lock file, while it lives. Called under the folder's lock, as every writer in it writes, so
    // none is being made meanwhile. A batch's lock file that no writer holds goes with the files
    // named after it.
    void removeDeadTemporaries(const QByteArray &folder);

    // The same, looking through the whole folder: also the temporaries of a batch whose lock file
    // is gone. For a writer about to start, which need not hold the folder's lock.
    void removeLeftTemporaries(const QByteArray &folder);

    // The prefix of a single file's temporary, ".tovrin-XXXXXX"; of a batch's lock file,
    // ".tovrin-batch-XXXXXX", and of its temporaries, that name, a dot and a number. No name of
    // an entry file (those end in ".dat"), and no master list.
    static constexpr const char *TemporaryPrefix = ".tovrin-";
    static constexpr const char *BatchPrefix = ".tovrin-batch-";

    // A file this process meant to remove and could not, left for the next writer to remove.
    struct LeftBehind
    {
        QByteArray path;
        int error;
    };
    void noteLeftBehind(LeftBehind file);
    // The files left behind since the last time this was asked, in the order they were.
    std::vector<LeftBehind> takeLeftBehind();

    // The status of what is at the native path, following a link, or of the link itself.
    std::optional<struct stat> statusAt(const QByteArray &native);
    std::optional<struct stat> linkStatusAt(const QByteArray &native);

    // The whole contents of the file at the native path, or none when it cannot be read.
    std::optional<QByteArray> readNativeFile(const QByteArray &native);
    // The same for a regular file only, safe on any thread: something else there (a pipe that
    // would block the read) is no file.
    std::optional<QByteArray> readRegularNativeFile(const QByteArray &native) const;

    // Removes the name at the native path, whether it can or not: for a file this process made
    // and takes away again. Whether it was removed.
    bool removeNativeFile(const QByteArray &native);

    // Writes out everything of the file system that holds the native folder `folder`: one sync
    // for a batch of files.
    bool syncFileSystem(const QByteArray &folder);

    // Syncs the native folder `folder`, so that the names made and removed in it survive a power
    // cut; false when that may not be so.
    bool syncFolder(const QByteArray &folder);

private:
    // The time of the clock that stamps the files' times, now.
    std::optional<timespec> filesClock();
    // The status of `st`, if its last change came before the second of `before`.
    static std::optional<EntryFileStatus> settled(const struct stat &st, const timespec &before);

    const SystemCalls &m_calls;
    FolderListings m_listings;
    BackgroundCloses m_closes;
    // A batch may end on any thread.
    std::mutex m_leftMutex;
    std::vector<LeftBehind> m_left;
};

// The folder part of a native path: "." for a name alone.
QByteArray folderOf(const QByteArray &native);
