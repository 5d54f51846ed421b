#include "entry_versions.h"

#include "byte_text.h"
#include "data_paths.h"
#include "descriptor.h"
#include "file_names.h"
#include "file_system.h"
#include "native_files.h"
#include "on_every_core.h"

#include <QDateTime>
#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <numeric>
#include <sys/stat.h>
#include <unordered_map>

namespace {

std::optional<EntryVersion> versionOf(const struct stat &st)
{
    return EntryVersion { quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
        qint64(st.st_mtim.tv_sec), qint64(st.st_mtim.tv_nsec), qint64(st.st_ctim.tv_sec),
        qint64(st.st_ctim.tv_nsec) };
}

std::optional<EntryVersion> versionAt(
    const SystemCalls &calls, const QByteArray &native, mode_t type = S_IFREG)
{
    struct stat st;
    if (calls.stat(native.constData(), &st) != 0 || (st.st_mode & S_IFMT) != type)
        return std::nullopt;
    return versionOf(st);
}

// A name of a file directly inside Data, as a cache or a listing spelled it: nothing that
// reaches another folder.
bool isPlainFileName(const QByteArray &fileName)
{
    return !fileName.contains('/') && FileNames::isAllowedName(textFromBytes(fileName));
}

// The files of the native folder by the fingerprints of their names; none when it cannot be read.
std::optional<std::unordered_map<quint64, std::vector<QByteArray>>> namesByFingerprint(
    const SystemCalls &calls, const QByteArray &folder)
{
    DIR *listing = calls.opendir(folder.constData());
    if (!listing)
        return std::nullopt;
    std::unordered_map<quint64, std::vector<QByteArray>> names;
    errno = 0;
    while (const dirent *entry = calls.readdir(listing)) {
        const QByteArray name(entry->d_name);
        names[FileNames::fileNameFingerprint(textFromBytes(name))].push_back(name);
    }
    const bool complete = errno == 0;
    calls.closedir(listing);
    if (!complete)
        return std::nullopt;
    return names;
}

// Where the files of the names at `missing` are in another letter case, through one look through
// the folder: a lookup by name looks through it each time, and a list of many names spelled in
// another case would look through a large folder as often. The first match in byte order, as a
// lookup by name takes it.
bool findIgnoringCase(const SystemCalls &calls, const QByteArray &folder, const QStringList &names,
    const std::vector<qsizetype> &missing, std::vector<QByteArray> &paths)
{
    const auto listed = namesByFingerprint(calls, folder);
    if (!listed)
        return false;
    for (const qsizetype i : missing) {
        const QString file = names[i] + QStringLiteral(".dat");
        const auto found = listed->find(FileNames::fileNameFingerprint(file));
        if (found == listed->end())
            continue;
        std::optional<QByteArray> best;
        for (const QByteArray &candidate : found->second) {
            if (FileNames::isSameFileName(textFromBytes(candidate), file)
                && (!best || candidate < *best))
                best = candidate;
        }
        if (best)
            paths[std::size_t(i)] = folder + '/' + *best;
    }
    return true;
}

template <typename Work> void onEveryIndex(const std::vector<qsizetype> &indexes, Work work)
{
    onEveryCoreIfLarge(qsizetype(indexes.size()),
        [&](auto policy) { std::for_each(policy, indexes.begin(), indexes.end(), work); });
}

// The folder's version, where it was last changed long enough ago that a name made in it now
// changes its times. A file system that keeps nanoseconds stamps them from the kernel's clock,
// which ticks in milliseconds: a tenth of a second is past any tick. One that keeps none may
// count in whole seconds, or two.
std::optional<EntryVersion> settledFolder(const SystemCalls &calls, const QByteArray &folder)
{
    const std::optional<EntryVersion> version = versionAt(calls, folder, S_IFDIR);
    if (!version)
        return std::nullopt;
    const bool coarse = version->changedNanoseconds == 0 && version->modifiedNanoseconds == 0;
    if (coarse) {
        constexpr qint64 SettledSeconds = 2;
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        if (std::max(version->changedSeconds, version->modifiedSeconds) >= now - SettledSeconds)
            return std::nullopt;
        return version;
    }
    constexpr qint64 SettledMs = 100;
    const auto ms
        = [](qint64 seconds, qint64 nanoseconds) { return seconds * 1000 + nanoseconds / 1000000; };
    const qint64 changed = std::max(ms(version->changedSeconds, version->changedNanoseconds),
        ms(version->modifiedSeconds, version->modifiedNanoseconds));
    if (changed >= QDateTime::currentMSecsSinceEpoch() - SettledMs)
        return std::nullopt;
    return version;
}

} // namespace

EntryFileScan::EntryFileScan(
    FileSystem &files, const QStringList &names, const EntryFileScan *before)
    : m_files(files)
    , m_paths(std::size_t(names.size()))
    , m_versions(std::size_t(names.size()))
{
    NativeFiles &native = files.native();
    const std::optional<QByteArray> folder = native.nativePath(DataPaths::Folder.chopped(1));
    if (!folder)
        return;
    m_folder = settledFolder(native.calls(), *folder);
    const bool sameFolder = before && m_folder && before->m_folder == m_folder
        && before->m_paths.size() == m_paths.size();
    // The name as written is almost always the file's own: one status each, on every core.
    // A name found so is the file readEntry reads, which tries the name as written first.
    std::vector<qsizetype> all(m_paths.size());
    std::iota(all.begin(), all.end(), 0);
    onEveryIndex(all, [&](qsizetype i) {
        const QString file = names[i] + QStringLiteral(".dat");
        if (!FileNames::isAllowedName(file))
            return;
        QByteArray path = *folder + '/' + bytesFromText(file);
        if ((m_versions[std::size_t(i)] = versionAt(native.calls(), path)))
            m_paths[std::size_t(i)] = std::move(path);
    });
    // The others, in another letter case or missing: a few one at a time, as readEntry finds them.
    std::vector<qsizetype> missing;
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (!m_versions[std::size_t(i)]
            && FileNames::isAllowedName(names[i] + QStringLiteral(".dat")))
            missing.push_back(i);
    }
    constexpr std::size_t FewMissing = 16;
    if (sameFolder) {
        for (const qsizetype i : missing)
            m_paths[std::size_t(i)] = before->m_paths[std::size_t(i)];
    } else if (missing.size() <= FewMissing
        || !findIgnoringCase(native.calls(), *folder, names, missing, m_paths)) {
        for (const qsizetype i : missing)
            m_paths[std::size_t(i)] = native.nativePath(entryPath(names[i])).value_or(QByteArray());
    }
    onEveryIndex(missing, [&](qsizetype i) {
        if (!m_paths[std::size_t(i)].isEmpty())
            m_versions[std::size_t(i)] = versionAt(native.calls(), m_paths[std::size_t(i)]);
    });
}

std::vector<std::optional<Entry>> EntryFileScan::readWhole(
    const std::vector<qsizetype> &indexes) const
{
    std::vector<std::optional<Entry>> entries(indexes.size());
    std::vector<qsizetype> places(indexes.size());
    std::iota(places.begin(), places.end(), 0);
    const NativeFiles &native = m_files.native();
    onEveryIndex(places, [&](qsizetype k) {
        const QByteArray &path = m_paths[std::size_t(indexes[std::size_t(k)])];
        if (path.isEmpty())
            return;
        if (const std::optional<QByteArray> bytes = native.readRegularNativeFile(path))
            entries[std::size_t(k)] = wholeEntryOfFileBytes(*bytes);
    });
    return entries;
}

QByteArray EntryFileScan::fileName(qsizetype i) const
{
    const QByteArray &path = m_paths[std::size_t(i)];
    return path.isEmpty() ? path : path.sliced(path.lastIndexOf('/') + 1);
}

std::optional<EntryVersion> masterListVersion(FileSystem &files)
{
    const std::optional<QByteArray> found = files.native().nativePath(DataPaths::MasterList);
    return found ? versionAt(files.native().calls(), *found) : std::nullopt;
}

std::vector<std::optional<EntryVersion>> versionsInData(
    FileSystem &files, const std::vector<QByteArray> &fileNames)
{
    std::vector<std::optional<EntryVersion>> versions(fileNames.size());
    const SystemCalls &calls = files.native().calls();
    const std::optional<QByteArray> folder
        = files.native().nativePath(DataPaths::Folder.chopped(1));
    if (!folder)
        return versions;
    const Descriptor data(
        calls, calls.open(folder->constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!data.isValid())
        return versions;
    std::vector<qsizetype> all(fileNames.size());
    std::iota(all.begin(), all.end(), 0);
    onEveryIndex(all, [&](qsizetype i) {
        const QByteArray &name = fileNames[std::size_t(i)];
        struct stat st;
        if (isPlainFileName(name) && calls.fstatat(data.get(), name.constData(), &st, 0) == 0
            && S_ISREG(st.st_mode))
            versions[std::size_t(i)] = versionOf(st);
    });
    return versions;
}

std::optional<QByteArray> readInData(FileSystem &files, const QByteArray &fileName)
{
    const std::optional<QByteArray> folder
        = files.native().nativePath(DataPaths::Folder.chopped(1));
    if (!folder || !isPlainFileName(fileName))
        return std::nullopt;
    return files.native().readRegularNativeFile(*folder + '/' + fileName);
}

std::optional<QByteArray> masterListBytes(FileSystem &files)
{
    return files.native().readWholeFile(DataPaths::MasterList);
}

std::optional<EntryVersion> settledDataVersion(FileSystem &files)
{
    const std::optional<QByteArray> folder
        = files.native().nativePath(DataPaths::Folder.chopped(1));
    return folder ? settledFolder(files.native().calls(), *folder) : std::nullopt;
}
