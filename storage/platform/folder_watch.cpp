#include "folder_watch.h"

#include "byte_text.h"
#include "data_paths.h"
#include "descriptor.h"
#include "file_names.h"
#include "file_system.h"
#include "native_files.h"

#include <QSet>
#include <cerrno>
#include <sys/inotify.h>
#include <sys/stat.h>

namespace {

constexpr QByteArrayView EntrySuffix = ".dat";

// What happens to a file that leaves it changed: written and closed, moved in or out, deleted.
// A temporary file renamed over an entry file is a move in, so every writer of Data is seen.
constexpr uint32_t Watched = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE
    | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

bool isMasterList(QByteArrayView name)
{
    return FileNames::isSameFileName(
        textFromBytes(name), DataPaths::MasterList.sliced(DataPaths::Folder.size()));
}

// An entry file's name ends in ".dat", in any letter case; writers' temporaries, editors' swap
// and backup files do not.
bool isEntryFile(QByteArrayView name)
{
    return name.size() > EntrySuffix.size()
        && FileNames::isSameFileName(
            textFromBytes(name.last(EntrySuffix.size())), textFromBytes(EntrySuffix));
}

} // namespace

FolderWatch::FolderWatch(FileSystem &files)
    : m_files(files)
{
    const SystemCalls &calls = files.native().calls();
    const std::optional<QByteArray> folder
        = files.native().nativePath(DataPaths::Folder.chopped(1));
    // Looked at before it is watched: a folder put in its place in between is then not the one
    // watched, and watchesData says so.
    struct stat st;
    if (!folder || calls.stat(folder->constData(), &st) != 0)
        return;
    m_device = quint64(st.st_dev);
    m_inode = quint64(st.st_ino);
    m_inotify = std::make_unique<Descriptor>(calls, calls.inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (m_inotify->isValid())
        m_watch = calls.inotify_add_watch(m_inotify->get(), folder->constData(), Watched);
}

FolderWatch::~FolderWatch() = default;

bool FolderWatch::isWatching() const { return m_watch >= 0; }

int FolderWatch::descriptor() const { return m_inotify ? m_inotify->get() : -1; }

bool FolderWatch::watchesData() const
{
    const std::optional<QByteArray> folder
        = m_files.native().nativePath(DataPaths::Folder.chopped(1));
    struct stat st;
    return isWatching() && folder && m_files.native().calls().stat(folder->constData(), &st) == 0
        && quint64(st.st_dev) == m_device && quint64(st.st_ino) == m_inode;
}

FolderWatch::Changes FolderWatch::take()
{
    Changes changes;
    QSet<EntryName> seen;
    if (!isWatching())
        return changes;
    const SystemCalls &calls = m_files.native().calls();
    alignas(struct inotify_event) char buffer[65536];
    for (;;) {
        const ssize_t n = calls.read(m_inotify->get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto &event = *reinterpret_cast<const struct inotify_event *>(buffer + at);
            at += ssize_t(sizeof(struct inotify_event) + event.len);
            if (event.mask & IN_Q_OVERFLOW)
                changes.lost = true;
            if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT))
                changes.folderGone = true;
            if (event.len == 0)
                continue;
            const QByteArrayView name(static_cast<const char *>(event.name));
            if (isMasterList(name)) {
                changes.masterList = true;
            } else if (isEntryFile(name)) {
                const EntryName entry = textFromBytes(name.chopped(EntrySuffix.size()));
                if (!seen.contains(entry)) {
                    seen.insert(entry);
                    changes.entries.append(entry);
                }
            }
        }
    }
    if (changes.folderGone)
        m_watch = -1;
    return changes;
}
