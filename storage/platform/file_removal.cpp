#include "native_files.h"

#include "descriptor.h"
#include "tovrin_error.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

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
    for (const QByteArray &name : *temporaries) {
        const QByteArray path = folder + '/' + name;
        const Descriptor file(m_calls,
            m_calls.open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        // A lock that cannot be had is a writer's that still runs.
        if (file.isValid() && m_calls.flock(file.get(), LOCK_EX | LOCK_NB) == 0)
            m_calls.unlink(path.constData());
    }
}
