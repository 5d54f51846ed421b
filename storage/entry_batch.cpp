#include "entry_batch.h"

#include "data_paths.h"
#include "descriptor.h"
#include "file_names.h"
#include "file_system.h"
#include "folder_lock.h"
#include "native_files.h"
#include "text_lines.h"
#include "tovrin_error.h"

#include <QHash>
#include <QStringList>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace {

// The lock file of a batch is ".tovrin-batch-XXXXXX", its temporaries that name, a dot and a
// number: no name of an entry file (those end in ".dat"), and no master list.
const QByteArray Prefix = ".tovrin-batch-";
// The temporary of one file's atomic replace: ".tovrin-XXXXXX".
const QByteArray SinglePrefix = ".tovrin-";
constexpr qsizetype LockNameSize = 14 + 6;

bool writeAll(const SystemCalls &calls, int fd, QByteArrayView bytes)
{
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = calls.write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

// The whole file, or none when it cannot be read.
std::optional<QByteArray> contentsOf(const SystemCalls &calls, const QByteArray &native)
{
    const Descriptor fd(calls, calls.open(native.constData(), O_RDONLY | O_CLOEXEC));
    if (!fd.isValid())
        return std::nullopt;
    QByteArray bytes;
    char buffer[8192];
    for (;;) {
        const ssize_t n = calls.read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return bytes;
        bytes.append(buffer, n);
    }
}

} // namespace

struct EntryBatch::State
{
    struct Pending
    {
        EntryName name;
        QString path;
        QByteArray temporary;
        QByteArray bytes;
        Write how;
    };

    explicit State(FileSystem &files)
        : native(files.native())
        , calls(native.calls())
    {
    }

    // Makes the batch's lock file and takes its lock, once.
    void lockFor(const QString &path);
    void removeTemporaries();
    bool syncFolder();

    NativeFiles &native;
    const SystemCalls &calls;
    QByteArray folder;
    QByteArray lockName;
    Descriptor lock;
    int made = 0;
    QList<Pending> pending;
    QList<Placed> placed;
    QList<std::pair<EntryName, QByteArray>> created;
};

void EntryBatch::State::lockFor(const QString &path)
{
    if (lock.isValid())
        return;
    const auto target = native.nativePath(path);
    if (!target)
        throw TovrinError::cannotCreate(path);
    folder = folderOf(*target);
    struct stat where;
    if (calls.stat(folder.constData(), &where) != 0 || !(where.st_mode & S_IWUSR))
        throw TovrinError::cannotCreate(path);
    // A cleaner may take the lock of a file just made before its maker does, and remove it: the
    // maker then holds the lock of a file no longer there, and makes another.
    for (int attempt = 0; attempt < 3; ++attempt) {
        QByteArray name = folder + '/' + Prefix + "XXXXXX";
        Descriptor fd(calls, calls.mkostemp(name.data(), O_CLOEXEC));
        if (!fd.isValid())
            throw TovrinError::cannotCreate(path);
        struct stat status;
        if (calls.flock(fd.get(), LOCK_EX) == 0 && calls.fstat(fd.get(), &status) == 0
            && status.st_nlink > 0) {
            lock = std::move(fd);
            lockName = name;
            return;
        }
        calls.unlink(name.constData());
    }
    throw TovrinError::cannotCreate(path);
}

void EntryBatch::State::removeTemporaries()
{
    for (const Pending &entry : pending) {
        if (!entry.temporary.isEmpty())
            calls.unlink(entry.temporary.constData());
    }
    pending.clear();
}

bool EntryBatch::State::syncFolder()
{
    const Descriptor dir(calls, calls.open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir.isValid() && calls.fsync(dir.get()) == 0;
}

EntryBatch::EntryBatch(FileSystem &files)
    : m_state(std::make_unique<State>(files))
{
}

EntryBatch::~EntryBatch()
{
    m_state->removeTemporaries();
    if (m_state->lock.isValid())
        m_state->calls.unlink(m_state->lockName.constData());
}

void EntryBatch::add(const Entry &entry, Write how)
{
    State &s = *m_state;
    const EntryName name = entry.name();
    const QString path = entryPath(name);
    if (!FileNames::isAllowedName(name))
        throw TovrinError::cannotCreate(path);
    s.lockFor(path);
    // A file replaced keeps its permission bits; one whose owner may not write it is read-only.
    // A new one gets the bits open() gives under the umask. An entry that is only written where
    // there is no file is never renamed over one: it needs no look at the folder now.
    std::optional<mode_t> keep;
    if (how == Write::Replace) {
        const auto target = s.native.nativePath(path);
        if (!target)
            throw TovrinError::cannotCreate(path);
        struct stat old;
        if (s.calls.stat(target->constData(), &old) == 0) {
            if (S_ISDIR(old.st_mode) || !(old.st_mode & S_IWUSR))
                throw TovrinError::cannotCreate(path);
            keep = old.st_mode & 07777;
        }
    }
    State::Pending pending { name, path, s.lockName + '.' + QByteArray::number(s.made++),
        bytesOfLines(QStringList(entry.fields.begin(), entry.fields.end())), how };
    Descriptor fd(s.calls,
        s.calls.open(pending.temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
            keep ? 0600 : 0666));
    if (!fd.isValid())
        throw TovrinError::cannotCreate(path);
    const bool written = (!keep || s.calls.fchmod(fd.get(), *keep) == 0)
        && writeAll(s.calls, fd.get(), pending.bytes) && fd.close();
    if (!written) {
        s.calls.unlink(pending.temporary.constData());
        throw TovrinError::streamWrite();
    }
    // Only an entry that may be kept as found needs its text at commit.
    if (how == Write::Replace)
        pending.bytes.clear();
    s.pending.append(std::move(pending));
}

qsizetype EntryBatch::size() const { return m_state->pending.size(); }

const QList<EntryBatch::Placed> &EntryBatch::placed() const { return m_state->placed; }

QList<EntryBatch::Placed> EntryBatch::commit()
{
    State &s = *m_state;
    s.placed.clear();
    s.created.clear();
    if (s.pending.isEmpty())
        return {};
    // Whatever happens below, no temporary of this commit outlives it.
    struct Cleanup
    {
        State &s;
        ~Cleanup() { s.removeTemporaries(); }
    } cleanup { s };

    const FolderLock folderLock(s.native, s.pending.front().path);
    // Where each goes, looked up now that no other writer can make a file meanwhile.
    QList<Placed> outcome;
    QList<QByteArray> targets;
    for (const State::Pending &entry : std::as_const(s.pending)) {
        const auto target = s.native.nativePath(entry.path);
        if (!target)
            throw TovrinError::cannotCreate(entry.path);
        struct stat old;
        const bool exists = s.calls.lstat(target->constData(), &old) == 0;
        Placed placed { entry.name, true, exists };
        // Another writer's file stays; one of this very text is what a killed import left.
        if (exists && entry.how == Write::OnlyIfAbsent)
            placed.placed = S_ISREG(old.st_mode) && old.st_size == entry.bytes.size()
                && contentsOf(s.calls, *target) == entry.bytes;
        const bool moves = !exists || entry.how == Write::Replace;
        targets.append(moves ? *target : QByteArray());
        outcome.append(placed);
    }
    const auto fail = [&](qsizetype from, const QString &path) {
        for (qsizetype k = from; k < outcome.size(); ++k)
            outcome[k].placed = false;
        s.placed = outcome;
        return TovrinError::cannotCreate(path);
    };

    // One sync for every file of the batch, before any of them takes its name.
    {
        const Descriptor dir(
            s.calls, s.calls.open(s.folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!dir.isValid() || s.calls.syncfs(dir.get()) != 0)
            throw fail(0, s.pending.front().path);
    }
    for (qsizetype k = 0; k < s.pending.size(); ++k) {
        if (targets[k].isEmpty())
            continue;
        const State::Pending &entry = s.pending[k];
        if (s.calls.rename(entry.temporary.constData(), targets[k].constData()) != 0) {
            // What is in place stays, made as durable as it can be; the rest is not tried.
            const TovrinError error = fail(k, entry.path);
            s.syncFolder();
            throw error;
        }
        s.pending[k].temporary.clear();
        if (!outcome[k].existed)
            s.created.append({ entry.name, targets[k] });
    }
    s.placed = outcome;
    // The renames are not on the disk until the folder is: a failed sync is a failed write.
    if (!s.syncFolder())
        throw TovrinError::cannotCreate(s.pending.front().path);
    return outcome;
}

qsizetype EntryBatch::removeCreated(const std::function<bool(const EntryName &)> &keep)
{
    State &s = *m_state;
    qsizetype removed = 0;
    for (const auto &[name, target] : std::as_const(s.created)) {
        if (!keep(name)) {
            s.calls.unlink(target.constData());
            ++removed;
        }
    }
    s.created.clear();
    if (!s.folder.isEmpty())
        s.syncFolder();
    return removed;
}

void EntryBatch::removeLeftTemporaries(FileSystem &files)
{
    NativeFiles &native = files.native();
    const SystemCalls &calls = native.calls();
    const auto list = native.nativePath(DataPaths::MasterList);
    if (!list)
        return;
    const QByteArray folder = folderOf(*list);
    DIR *dir = calls.opendir(folder.constData());
    if (!dir)
        return;
    QHash<QByteArray, QList<QByteArray>> batches;
    QList<QByteArray> singles;
    while (const dirent *item = calls.readdir(dir)) {
        const QByteArray name(item->d_name);
        if (name.startsWith(Prefix) && name.size() >= LockNameSize)
            batches[name.first(LockNameSize)].append(name);
        else if (name.startsWith(SinglePrefix) && name.size() == SinglePrefix.size() + 6)
            singles.append(name);
    }
    calls.closedir(dir);
    // A single file's temporary is locked by its writer for as long as it is written.
    for (const QByteArray &name : std::as_const(singles)) {
        const QByteArray path = folder + '/' + name;
        const Descriptor fd(calls, calls.open(path.constData(), O_RDONLY | O_CLOEXEC));
        if (fd.isValid() && calls.flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
            calls.unlink(path.constData());
    }
    for (auto at = batches.cbegin(); at != batches.cend(); ++at) {
        const QByteArray lockName = folder + '/' + at.key();
        const Descriptor fd(calls, calls.open(lockName.constData(), O_RDONLY | O_CLOEXEC));
        // A batch whose lock is held is being written; one whose lock file is gone has ended.
        if (fd.isValid() && calls.flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        for (const QByteArray &name : at.value()) {
            if (name != at.key())
                calls.unlink((folder + '/' + name).constData());
        }
        if (fd.isValid())
            calls.unlink(lockName.constData());
    }
}
