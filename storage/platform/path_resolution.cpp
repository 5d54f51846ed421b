#include "file_system.h"

#include "byte_text.h"
#include "folder_listings.h"

#include <sys/stat.h>

namespace {

// The listings are what the kernel has told this process about its folders since it first looked
// through them; they must outlive every call, and the callers speak in program paths only, so the
// one set belongs to the process. Made on first use; at exit it waits for a listing still being
// made and closes its watches.
FolderListings &folderListings()
{
    static FolderListings listings;
    return listings;
}

bool exists(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

QByteArray joined(const QByteArray &folder, const QByteArray &name)
{
    return folder.isEmpty() ? name : folder + '/' + name;
}

} // namespace

namespace FileSystem {

std::optional<QByteArray> nativePath(const QString &path)
{
    QStringView rest(path);
    if (rest.startsWith(u".\\"))
        rest = rest.sliced(2);
    QByteArray native;
    for (QStringView part : rest.tokenize(u'\\')) {
        if (part.isEmpty() || part == u"." || part == u".." || !isAllowedName(part))
            return std::nullopt;
        // The part as written needs no look through the folder.
        QByteArray candidate = joined(native, bytesFromText(part));
        if (!exists(candidate)) {
            if (const auto match = folderListings().entryIgnoringCase(native, part.toString()))
                candidate = joined(native, *match);
        }
        native = candidate;
    }
    if (native.isEmpty())
        return std::nullopt;
    return native;
}

void prepareFolder(const QString &path)
{
    if (const auto native = nativePath(path))
        folderListings().prepare(*native);
}

} // namespace FileSystem
