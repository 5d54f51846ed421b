#include "entry_batch.h"

#include "batch_lock.h"
#include "data_paths.h"
#include "file_names.h"
#include "file_system.h"
#include "folder_lock.h"
#include "native_files.h"
#include "temporary_file.h"
#include "text_lines.h"
#include "tovrin_error.h"

#include <QStringList>
#include <cstring>
#include <sys/stat.h>
#include <vector>

struct EntryBatch::State
{
    struct Pending
    {
        EntryName name;
        QString path;
        TemporaryFile temporary;
        QByteArray bytes;
        Write how;
        std::optional<QByteArray> before; // for OnlyIfStill
    };

    void add(const EntryName &name, QByteArray bytes, Write how, std::optional<QByteArray> before);
    // Whether the entry may take its place at commit, where `old` is what is there.
    bool mayPlace(
        const Pending &entry, const std::optional<struct stat> &old, const QByteArray &target);

    explicit State(FileSystem &files)
        : native(files.native())
    {
    }

    // Makes the batch's lock file and takes its lock, once.
    void lockFor(const QString &path);
    // Whether the folder is synced, as a single file's replace syncs it.
    bool syncFolder() { return native.syncFolder(folder); }

    NativeFiles &native;
    QByteArray folder;
    // Goes after the temporaries: while it is there, they are known to be written.
    std::unique_ptr<BatchLock> lock;
    int made = 0;
    std::vector<Pending> pending;
    QList<Placed> placed;
    QList<std::pair<EntryName, QByteArray>> created;
};

void EntryBatch::State::lockFor(const QString &path)
{
    if (lock)
        return;
    const auto target = native.nativePath(path);
    if (!target)
        throw TovrinError::cannotCreate(path);
    folder = folderOf(*target);
    auto taken = std::make_unique<BatchLock>(native, folder);
    if (!taken->isValid())
        throw TovrinError::cannotCreate(path);
    lock = std::move(taken);
}

EntryBatch::EntryBatch(FileSystem &files)
    : m_state(std::make_unique<State>(files))
{
}

EntryBatch::~EntryBatch()
{
    m_state->pending.clear();
    m_state->lock.reset();
}

void EntryBatch::add(const Entry &entry, Write how)
{
    m_state->add(entry.name(), bytesOfLines(QStringList(entry.fields.begin(), entry.fields.end())),
        how, std::nullopt);
}

void EntryBatch::addIfStill(
    const EntryName &name, const QByteArray &bytes, const std::optional<QByteArray> &before)
{
    m_state->add(name, bytes, Write::OnlyIfStill, before);
}

void EntryBatch::State::add(
    const EntryName &name, QByteArray bytes, Write how, std::optional<QByteArray> before)
{
    const QString path = entryPath(name);
    if (!FileNames::isAllowedName(name))
        throw TovrinError::cannotCreate(path);
    lockFor(path);
    // A file replaced keeps its permission bits; one whose owner may not write it is read-only.
    // A new one gets the bits open() gives under the umask. An entry that is only written where
    // there is no file is never renamed over one: it needs no look at the folder now.
    std::optional<mode_t> keep;
    if (how == Write::Replace || (how == Write::OnlyIfStill && before)) {
        const auto target = native.nativePath(path);
        if (!target)
            throw TovrinError::cannotCreate(path);
        if (const std::optional<struct stat> old = native.statusAt(*target)) {
            if (S_ISDIR(old->st_mode) || !(old->st_mode & S_IWUSR))
                throw TovrinError::cannotCreate(path);
            keep = old->st_mode & 07777;
        }
    }
    const QByteArray temporaryName = lock->name() + '.' + QByteArray::number(made++);
    TemporaryFile temporary(native, temporaryName, keep ? 0600 : 0666);
    if (!temporary.isValid())
        throw TovrinError::cannotCreate(path);
    if ((keep && !temporary.setMode(*keep)) || !temporary.write(bytes) || !temporary.close())
        throw TovrinError::streamWrite();
    // Only an entry that may be kept as found needs its text at commit.
    if (how != Write::OnlyIfAbsent)
        bytes.clear();
    pending.push_back(
        { name, path, std::move(temporary), std::move(bytes), how, std::move(before) });
}

bool EntryBatch::State::mayPlace(
    const Pending &entry, const std::optional<struct stat> &old, const QByteArray &target)
{
    switch (entry.how) {
    case Write::Replace:
        return true;
    case Write::OnlyIfAbsent:
        // Another writer's file stays; one of this very text is what a killed import left.
        return !old
            || (S_ISREG(old->st_mode) && old->st_size == entry.bytes.size()
                && native.readNativeFile(target) == entry.bytes);
    case Write::OnlyIfStill:
        if (!entry.before)
            return !old;
        return old && S_ISREG(old->st_mode) && old->st_size == entry.before->size()
            && native.readNativeFile(target) == *entry.before;
    }
    return false;
}

qsizetype EntryBatch::size() const { return qsizetype(m_state->pending.size()); }

const QList<EntryBatch::Placed> &EntryBatch::placed() const { return m_state->placed; }

QList<EntryBatch::Placed> EntryBatch::commit()
{
    State &s = *m_state;
    s.placed.clear();
    s.created.clear();
    if (s.pending.empty())
        return {};
    // Whatever happens below, no temporary of this commit outlives it.
    struct Cleanup
    {
        State &s;
        ~Cleanup() { s.pending.clear(); }
    } cleanup { s };

    const FolderLock folderLock(s.native, s.pending.front().path);
    // Where each goes, looked up now that no other writer can make a file meanwhile.
    QList<Placed> outcome;
    QList<QByteArray> targets;
    for (const State::Pending &entry : s.pending) {
        const auto target = s.native.nativePath(entry.path);
        if (!target)
            throw TovrinError::cannotCreate(entry.path);
        const std::optional<struct stat> old = s.native.linkStatusAt(*target);
        const bool exists = old.has_value();
        const Placed placed { entry.name, s.mayPlace(entry, old, *target), exists };
        const bool moves = entry.how == Write::OnlyIfAbsent ? !exists : placed.placed;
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
    if (!s.native.syncFileSystem(s.folder))
        throw fail(0, s.pending.front().path);
    for (qsizetype k = 0; k < qsizetype(s.pending.size()); ++k) {
        if (targets[k].isEmpty())
            continue;
        State::Pending &entry = s.pending[std::size_t(k)];
        if (!entry.temporary.commitAs(targets[k])) {
            // What is in place stays, made as durable as it can be; the rest is not tried.
            const TovrinError error = fail(k, entry.path);
            s.syncFolder();
            throw error;
        }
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
            s.native.removeNativeFile(target);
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
    if (const auto list = native.nativePath(DataPaths::MasterList))
        native.removeLeftTemporaries(folderOf(*list));
}

QList<EntryBatch::LockLeft> EntryBatch::takeLocksLeft(FileSystem &files)
{
    QList<LockLeft> locks;
    for (const NativeFiles::LeftBehind &left : files.native().takeLeftBehind())
        locks.append({ left.path, QString::fromLocal8Bit(std::strerror(left.error)) });
    return locks;
}
