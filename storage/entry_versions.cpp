#include "entry_versions.h"

#include "byte_text.h"
#include "data_paths.h"
#include "file_names.h"
#include "file_system.h"
#include "native_files.h"
#include "on_every_core.h"

#include <algorithm>
#include <numeric>
#include <sys/stat.h>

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
    // The others, in another letter case or missing, through the folder's listing, one at a time.
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (!versions[std::size_t(i)])
            versions[std::size_t(i)] = versionOf(native, entryPath(names[i]));
    }
    return versions;
}

std::optional<EntryVersion> masterListVersion(FileSystem &files)
{
    return versionOf(files.native(), DataPaths::MasterList);
}
