#include "native_files.h"

#include "descriptor.h"
#include "tovrin_error.h"

#include <QHash>
#include <QList>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <utility>

void NativeFiles::removeFile(const QString &path)
{
    bool unreadable = false;
    const auto native = nativePath(path, &unreadable);
    if (!native) {
        // A refused name has no file; a folder that cannot be read may hide one.
        if (unreadable)
            throw TovrinError::cannotDelete(path);
        return;
    }
    struct stat st;
    if (m_calls.lstat(native->constData(), &st) != 0) {
        // No file can have a name too long for the system.
        if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG)
            return;
        throw TovrinError::cannotDelete(path);
    }
    // A folder or a pipe under the name is no file of a contact, and stays.
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        return;
    const bool regular = S_ISREG(st.st_mode);
    // A folder whose owner may not write it keeps its files, also when root, who ignores
    // permissions, deletes.
    const QByteArray folder = folderOf(*native);
    if (m_calls.stat(folder.constData(), &st) != 0 || !(st.st_mode & S_IWUSR))
        throw TovrinError::cannotDelete(path);
    // The file is held while its name goes, and let go of in the background: the last reference
    // to a file frees the file itself, its inode and its blocks, and that took most of the time
    // of an unlink (0.3 of 0.35 ms in a folder of 100,000 entries). The name is gone all the
    // same, and what the folder's sync makes durable is the same. A file that cannot be held is
    // removed as it is.
    Descriptor held;
    if (regular)
        held = Descriptor(
            m_calls, m_calls.open(native->constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (m_calls.unlink(native->constData()) != 0 && errno != ENOENT)
        throw TovrinError::cannotDelete(path);
    // Until the folder is synced the file may come back after a power cut, with no list naming it.
    if (!syncFolder(folder))
        throw TovrinError::cannotDelete(path);
    if (held.isValid())
        m_closes.close(held.release());
}

void NativeFiles::removeDeadTemporaries(const QByteArray &folder)
{
    const auto temporaries = m_listings.temporariesIn(folder);
    if (!temporaries)
        return;
    bool deadBatch = false;
    for (const QByteArray &name : *temporaries) {
        const QByteArray path = folder + '/' + name;
        Descriptor file(m_calls,
            m_calls.open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        // A lock that cannot be had is a writer's that still runs.
        if (!file.isValid() || m_calls.flock(file.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        // A batch's files are found by its lock file's name, in the folder itself.
        if (name.startsWith(BatchPrefix))
            deadBatch = true;
        else
            m_calls.unlink(path.constData());
    }
    if (deadBatch)
        removeLeftTemporaries(folder);
}

void NativeFiles::removeLeftTemporaries(const QByteArray &folder)
{
    const QByteArray batchPrefix(BatchPrefix);
    const QByteArray singlePrefix(TemporaryPrefix);
    const qsizetype lockNameSize = batchPrefix.size() + 6;
    DIR *dir = m_calls.opendir(folder.constData());
    if (!dir)
        return;
    QHash<QByteArray, QList<QByteArray>> batches;
    QList<QByteArray> singles;
    while (const dirent *item = m_calls.readdir(dir)) {
        const QByteArray name(item->d_name);
        if (name.startsWith(batchPrefix) && name.size() >= lockNameSize)
            batches[name.first(lockNameSize)].append(name);
        else if (name.startsWith(singlePrefix) && name.size() == singlePrefix.size() + 6)
            singles.append(name);
    }
    m_calls.closedir(dir);
    // A single file's temporary is locked by its writer for as long as it is written.
    for (const QByteArray &name : std::as_const(singles)) {
        const QByteArray path = folder + '/' + name;
        const Descriptor fd(m_calls, m_calls.open(path.constData(), O_RDONLY | O_CLOEXEC));
        if (fd.isValid() && m_calls.flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
            m_calls.unlink(path.constData());
    }
    for (auto at = batches.cbegin(); at != batches.cend(); ++at) {
        const QByteArray lockName = folder + '/' + at.key();
        const Descriptor fd(m_calls, m_calls.open(lockName.constData(), O_RDONLY | O_CLOEXEC));
        // A batch whose lock is held is being written; one whose lock file is gone has ended.
        if (fd.isValid() && m_calls.flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        for (const QByteArray &name : at.value()) {
            if (name != at.key())
                m_calls.unlink((folder + '/' + name).constData());
        }
        if (fd.isValid())
            m_calls.unlink(lockName.constData());
    }
}

bool NativeFiles::removeNativeFile(const QByteArray &native)
{
    return m_calls.unlink(native.constData()) == 0;
}

void NativeFiles::noteLeftBehind(LeftBehind file)
{
    const std::lock_guard lock(m_leftMutex);
    m_left.push_back(std::move(file));
}

std::vector<NativeFiles::LeftBehind> NativeFiles::takeLeftBehind()
{
    const std::lock_guard lock(m_leftMutex);
    return std::exchange(m_left, {});
}
