#include "entry_versions.h"

#include "byte_text.h"
#include "data_paths.h"
#include "file_names.h"
#include "file_system.h"
#include "native_files.h"
#include "on_every_core.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <numeric>
#include <sys/stat.h>
#include <unordered_map>

namespace {

std::optional<EntryVersion> versionAt(const SystemCalls &calls, const QByteArray &native)
{
    struct stat st;
    if (calls.stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return EntryVersion { quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
        qint64(st.st_mtim.tv_sec), qint64(st.st_mtim.tv_nsec), qint64(st.st_ctim.tv_sec),
        qint64(st.st_ctim.tv_nsec) };
}

// The status of a program path, found as every path is: letter case ignored.
std::optional<EntryVersion> versionOf(NativeFiles &native, const QString &path)
{
    const std::optional<QByteArray> found = native.nativePath(path);
    return found ? versionAt(native.calls(), *found) : std::nullopt;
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

// The versions of the names at `missing` found in another letter case, through one look through
// the folder: a lookup by name looks through it each time, and a list of many names spelled in
// another case would look through a large folder as often. The first match in byte order, as a
// lookup by name takes it.
bool findIgnoringCase(const SystemCalls &calls, const QByteArray &folder, const QStringList &names,
    const std::vector<qsizetype> &missing, std::vector<std::optional<EntryVersion>> &versions)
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
            versions[std::size_t(i)] = versionAt(calls, folder + '/' + *best);
    }
    return true;
}

} // namespace

std::vector<std::optional<EntryVersion>> entryVersions(FileSystem &files, const QStringList &names)
{
    NativeFiles &native = files.native();
    std::vector<std::optional<EntryVersion>> versions(std::size_t(names.size()));
    const std::optional<QByteArray> folder = native.nativePath(DataPaths::Folder.chopped(1));
    if (!folder)
        return versions;
    // The name as written is almost always the file's own: one status each, on every core.
    // A name found so is the file readEntry reads, which tries the name as written first.
    std::vector<qsizetype> indexes(versions.size());
    std::iota(indexes.begin(), indexes.end(), 0);
    onEveryCoreIfLarge(names.size(), [&](auto policy) {
        std::for_each(policy, indexes.begin(), indexes.end(), [&](qsizetype i) {
            const QString file = names[i] + QStringLiteral(".dat");
            if (FileNames::isAllowedName(file))
                versions[std::size_t(i)]
                    = versionAt(native.calls(), *folder + '/' + bytesFromText(file));
        });
    });
    // The others, in another letter case or missing: a few one at a time, as readEntry finds them.
    std::vector<qsizetype> missing;
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (!versions[std::size_t(i)]
            && FileNames::isAllowedName(names[i] + QStringLiteral(".dat")))
            missing.push_back(i);
    }
    constexpr std::size_t FewMissing = 16;
    if (missing.size() > FewMissing
        && findIgnoringCase(native.calls(), *folder, names, missing, versions))
        return versions;
    for (const qsizetype i : missing)
        versions[std::size_t(i)] = versionOf(native, entryPath(names[i]));
    return versions;
}

std::optional<EntryVersion> masterListVersion(FileSystem &files)
{
    return versionOf(files.native(), DataPaths::MasterList);
}
