#include "folder_lock.h"

#include "native_files.h"
#include "tovrin_error.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>

namespace {

// A writer holds the lock for one read, merge and write of the file, well under a second even for
// a million names on a slow disk. Longer means a writer that is stuck or holds it on purpose.
constexpr std::chrono::milliseconds Patience(5000);

} // namespace

FolderLock::FolderLock(NativeFiles &files, const QString &path)
{
    const SystemCalls &calls = files.calls();
    const auto native = files.nativePath(path);
    if (!native)
        throw TovrinError::cannotCreate(path);
    m_folder = Descriptor(
        calls, calls.open(folderOf(*native).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!m_folder.isValid())
        throw TovrinError::cannotCreate(path);
    // flock has no timeout of its own, and a signal to cut a blocking wait short would reach
    // whatever thread the program happens to run; so the lock is tried again and again, at
    // growing intervals, until it is free or the patience is spent.
    const auto deadline = std::chrono::steady_clock::now() + Patience;
    std::chrono::milliseconds interval(1);
    while (calls.flock(m_folder.get(), LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR)
            || std::chrono::steady_clock::now() >= deadline)
            throw TovrinError::cannotCreate(path);
        std::this_thread::sleep_for(interval);
        interval = std::min(interval * 2, std::chrono::milliseconds(50));
    }
    // Every writer in the folder holds this lock while it writes, so a temporary file there now
    // is one whose writer did not finish.
    files.removeDeadTemporaries(folderOf(*native));
}
