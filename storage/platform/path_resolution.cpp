#include "native_files.h"

#include "byte_text.h"
#include "file_names.h"

#include <sys/stat.h>

namespace {

QByteArray joined(const QByteArray &folder, const QByteArray &name)
{
    return folder.isEmpty() ? name : folder + '/' + name;
}

} // namespace

NativeFiles::NativeFiles(const SystemCalls &calls)
    : m_calls(calls)
    , m_listings(calls)
    , m_closes(calls)
{
}

std::optional<QByteArray> NativeFiles::nativePath(const QString &path, bool *unreadable)
{
    if (unreadable)
        *unreadable = false;
    QStringView rest(path);
    if (rest.startsWith(u".\\"))
        rest = rest.sliced(2);
    QByteArray native;
    for (QStringView part : rest.tokenize(u'\\')) {
        if (part.isEmpty() || part == u"." || part == u".." || !FileNames::isAllowedName(part))
            return std::nullopt;
        // The part as written needs no look through the folder.
        QByteArray candidate = joined(native, bytesFromText(part));
        struct stat st;
        if (m_calls.lstat(candidate.constData(), &st) != 0) {
            bool failed = false;
            if (const auto match = m_listings.entryIgnoringCase(native, part.toString(), failed))
                candidate = joined(native, *match);
            // Another spelling of the name may be there, unseen: the part as written might be a
            // second file for it.
            if (failed) {
                if (unreadable)
                    *unreadable = true;
                return std::nullopt;
            }
        }
        native = candidate;
    }
    if (native.isEmpty())
        return std::nullopt;
    return native;
}

void NativeFiles::prepareFolder(const QString &path)
{
    if (const auto native = nativePath(path))
        m_listings.prepare(*native);
}
