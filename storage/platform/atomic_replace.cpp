#include "native_files.h"

#include "descriptor.h"
#include "temporary_file.h"
#include "tovrin_error.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

QByteArray folderOf(const QByteArray &native)
{
    const qsizetype slash = native.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : native.first(slash);
}

void NativeFiles::replaceFile(
    const QString &path, const QByteArray &contents, FileIdentity *written)
{
    const auto native = nativePath(path);
    if (!native)
        throw TovrinError::cannotCreate(path);

    struct stat old;
    bool replacing = m_calls.lstat(native->constData(), &old) == 0;
    // A symbolic link gives way to a file of its own in Data; nothing is written where it leads.
    // Its own mode bits mean nothing: those of the file it leads to count, or a new file's.
    if (replacing && S_ISLNK(old.st_mode))
        replacing = m_calls.stat(native->constData(), &old) == 0;
    // A file whose owner may not write it is read-only, also to root, who ignores permissions.
    if (replacing && (S_ISDIR(old.st_mode) || !(old.st_mode & S_IWUSR)))
        throw TovrinError::cannotCreate(path);

    const QByteArray folder = folderOf(*native);
    // Nor is anything written into a folder whose owner may not write it.
    struct stat where;
    if (m_calls.stat(folder.constData(), &where) != 0 || !(where.st_mode & S_IWUSR))
        throw TovrinError::cannotCreate(path);
    TemporaryFile temporary(*this, folder);
    if (!temporary.isValid())
        throw TovrinError::cannotCreate(path);
    temporary.takeOver(replacing ? &old : nullptr);
    FileIdentity identity;
    // A file that was written but not synced may not be on the disk: the file cannot be made.
    if (!temporary.write(contents) || !temporary.sync(written ? &identity : nullptr))
        throw temporary.syncFailed() ? TovrinError::cannotCreate(path) : TovrinError::streamWrite();
    if (!temporary.commitAs(*native))
        throw TovrinError::cannotCreate(path);
    if (!syncFolder(folder)) {
        // The file's name may not survive a power cut. A new file is taken away again, so that
        // a failed save leaves no file that no list names; a replaced one keeps the new text,
        // which the next save writes again.
        if (!replacing)
            m_calls.unlink(native->constData());
        throw TovrinError::cannotCreate(path);
    }
    if (written)
        *written = std::move(identity);
}

QString NativeFiles::replaceNativeFile(const QByteArray &native, const QByteArray &contents)
{
    const auto reason = [](int error) { return QString::fromLocal8Bit(std::strerror(error)); };
    struct stat old;
    const bool replacing = m_calls.stat(native.constData(), &old) == 0;
    if (replacing && S_ISDIR(old.st_mode))
        return reason(EISDIR);
    TemporaryFile temporary(*this, folderOf(native));
    if (!temporary.isValid())
        return reason(temporary.error());
    temporary.takeOver(replacing ? &old : nullptr);
    if (!temporary.write(contents) || !temporary.sync() || !temporary.commitAs(native))
        return reason(temporary.error());
    if (!syncFolder(folderOf(native))) {
        const int error = errno;
        if (!replacing)
            m_calls.unlink(native.constData());
        return reason(error);
    }
    return QString();
}

bool NativeFiles::syncFolder(const QByteArray &folder)
{
    const Descriptor dir(
        m_calls, m_calls.open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Some file systems cannot sync a folder at all (EINVAL), or a folder may be writable but not
    // readable (EACCES): a rename there is as durable as they make it.
    if (!dir.isValid())
        return errno == EACCES;
    return m_calls.fsync(dir.get()) == 0 || errno == EINVAL;
}

bool NativeFiles::syncFileSystem(const QByteArray &folder)
{
    const Descriptor dir(
        m_calls, m_calls.open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir.isValid() && m_calls.syncfs(dir.get()) == 0;
}
