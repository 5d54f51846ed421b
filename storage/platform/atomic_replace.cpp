#include "native_files.h"

#include "descriptor.h"
#include "tovrin_error.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace {

// The mode bits open() with 0666 would give a new file. mkostemp makes its file 0600, and the
// process's umask can only be read by setting it, so it is set back at once.
mode_t newFileMode(const SystemCalls &calls)
{
    const mode_t mask = calls.umask(0);
    calls.umask(mask);
    return 0666 & ~mask;
}

// A file made under a name of its own in a folder, to be renamed over its target once all of it
// is written; removed when it goes out of scope unless it was.
class TemporaryFile
{
public:
    TemporaryFile(const SystemCalls &calls, const QByteArray &folder)
        : m_calls(calls)
        , m_name(folder + "/.tovrin-XXXXXX")
        , m_fd(calls, calls.mkostemp(m_name.data(), O_CLOEXEC))
        , m_made(m_fd.isValid())
    {
        if (!m_made)
            m_error = errno;
        else
            holdLock(folder);
    }
    ~TemporaryFile()
    {
        if (m_made && !m_committed)
            m_calls.unlink(m_name.constData());
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    bool isValid() const { return m_made; }
    // The errno of the first step that failed.
    int error() const { return m_error; }
    // Whether the bytes were all written, and it was the sync that failed.
    bool syncFailed() const { return m_syncFailed; }

    // The mode and owner of the file it replaces, or a new file's mode.
    void takeOver(const struct stat *old)
    {
        if (!old) {
            m_calls.fchmod(m_fd.get(), newFileMode(m_calls));
            return;
        }
        m_calls.fchmod(m_fd.get(), old->st_mode & 07777);
        // Only root may give the file back to another owner; for anyone else this is a no-op.
        if (m_calls.fchown(m_fd.get(), old->st_uid, old->st_gid) != 0) { }
    }

    // Writes all of `bytes`; false from the first failed write on.
    bool write(QByteArrayView bytes)
    {
        const char *p = bytes.constData();
        qsizetype left = bytes.size();
        while (m_written && left > 0) {
            const ssize_t n = m_calls.write(m_fd.get(), p, size_t(left));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_error = n < 0 ? errno : ENOSPC;
                m_written = false;
                break;
            }
            p += n;
            left -= n;
        }
        return m_written;
    }

    // Whether every byte is on the disk: every write done, the file synced and closed. `synced`,
    // where given, receives the identity of the file as written, taken before the rename: the
    // name may be replaced again by another writer the moment it is done.
    bool sync(FileIdentity *synced = nullptr)
    {
        if (!m_written)
            return false;
        if (m_calls.fsync(m_fd.get()) != 0) {
            m_error = errno;
            m_syncFailed = true;
            return false;
        }
        if (synced)
            *synced = FileIdentity::ofDescriptor(m_calls, m_fd.get());
        if (!m_fd.close()) {
            m_error = errno;
            return false;
        }
        return true;
    }

    // Renames the file, synced, over `target`.
    bool commitAs(const QByteArray &target)
    {
        m_committed = m_calls.rename(m_name.constData(), target.constData()) == 0;
        if (!m_committed)
            m_error = errno;
        return m_committed;
    }

private:
    // The file is locked for as long as it is written, so that whoever finds it may tell a
    // writer's temporary from one that a killed writer left (the next writer's FolderLock and
    // EntryBatch::removeLeftTemporaries remove those). A remover that locked the new file first has
    // removed it: then another is made. Without a lock (a file system that has none) the file is
    // written all the same.
    void holdLock(const QByteArray &folder)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            struct stat status;
            if (m_calls.flock(m_fd.get(), LOCK_EX) != 0 || m_calls.fstat(m_fd.get(), &status) != 0
                || status.st_nlink > 0)
                return;
            m_name = folder + "/.tovrin-XXXXXX";
            m_fd = Descriptor(m_calls, m_calls.mkostemp(m_name.data(), O_CLOEXEC));
            if (!m_fd.isValid())
                break;
        }
        if (!m_fd.isValid()) {
            m_error = errno;
            m_made = false;
        }
    }

    const SystemCalls &m_calls;
    QByteArray m_name;
    Descriptor m_fd;
    bool m_made;
    bool m_written = true;
    bool m_committed = false;
    bool m_syncFailed = false;
    int m_error = 0;
};

} // namespace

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
    TemporaryFile temporary(m_calls, folder);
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
    TemporaryFile temporary(m_calls, folderOf(native));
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
