#include "system_calls.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

constexpr const char *Names[SystemCalls::CallCount] = {
    "open",
    "read",
    "write",
    "fsync",
    "fdatasync",
    "rename",
    "unlink",
    "close",
    "flock",
    "stat",
    "lstat",
    "fstat",
    "fstatfs",
    "fchmod",
    "fchown",
    "fcntl",
    "mkostemp",
    "umask",
    "opendir",
    "readdir",
    "closedir",
    "inotify_init1",
    "inotify_add_watch",
    "inotify_rm_watch",
    "getpid",
    "syncfs",
    "mkdir",
};

} // namespace

const char *SystemCalls::nameOf(Call call) { return Names[call]; }

int SystemCalls::faultOf(Call call) const
{
    const int made = m_counts[call].fetch_add(1, std::memory_order_relaxed) + 1;
    if (m_faultCall.load(std::memory_order_acquire) != call
        || m_faultNth.load(std::memory_order_relaxed) != made)
        return 0;
    return m_faultError.load(std::memory_order_relaxed);
}

void SystemCalls::failCall(Call call, int nth, int error)
{
    m_faultCall.store(-1, std::memory_order_release);
    m_faultNth.store(count(call) + nth, std::memory_order_relaxed);
    m_faultError.store(error, std::memory_order_relaxed);
    m_faultCall.store(call, std::memory_order_release);
}

void SystemCalls::reset()
{
    m_faultCall.store(-1, std::memory_order_release);
    for (auto &count : m_counts)
        count.store(0, std::memory_order_relaxed);
}

// Each call: the planned error, if this is the one to fail, else the system's own call.
#define TOVRIN_FAIL_OR(call, failed)                                                               \
    if (const int error = faultOf(call)) {                                                         \
        errno = error;                                                                             \
        return failed;                                                                             \
    }

int SystemCalls::open(const char *path, int flags, mode_t mode) const
{
    TOVRIN_FAIL_OR(Open, -1);
    return ::open(path, flags, mode);
}

ssize_t SystemCalls::read(int fd, void *buffer, size_t size) const
{
    TOVRIN_FAIL_OR(Read, -1);
    return ::read(fd, buffer, size);
}

ssize_t SystemCalls::write(int fd, const void *buffer, size_t size) const
{
    TOVRIN_FAIL_OR(Write, -1);
    return ::write(fd, buffer, size);
}

int SystemCalls::fsync(int fd) const
{
    TOVRIN_FAIL_OR(Fsync, -1);
    return ::fsync(fd);
}

int SystemCalls::fdatasync(int fd) const
{
    TOVRIN_FAIL_OR(Fdatasync, -1);
    return ::fdatasync(fd);
}

int SystemCalls::rename(const char *from, const char *to) const
{
    TOVRIN_FAIL_OR(Rename, -1);
    return ::rename(from, to);
}

int SystemCalls::unlink(const char *path) const
{
    TOVRIN_FAIL_OR(Unlink, -1);
    return ::unlink(path);
}

int SystemCalls::close(int fd) const
{
    if (const int error = faultOf(Close)) {
        // A failed close has still let go of the descriptor, on Linux as POSIX allows: so does
        // the failure made here, or every failed close would leak one.
        ::close(fd);
        errno = error;
        return -1;
    }
    return ::close(fd);
}

int SystemCalls::flock(int fd, int operation) const
{
    TOVRIN_FAIL_OR(Flock, -1);
    return ::flock(fd, operation);
}

int SystemCalls::stat(const char *path, struct stat *status) const
{
    TOVRIN_FAIL_OR(Stat, -1);
    return ::stat(path, status);
}

int SystemCalls::lstat(const char *path, struct stat *status) const
{
    TOVRIN_FAIL_OR(Lstat, -1);
    return ::lstat(path, status);
}

int SystemCalls::fstat(int fd, struct stat *status) const
{
    TOVRIN_FAIL_OR(Fstat, -1);
    return ::fstat(fd, status);
}

int SystemCalls::fstatfs(int fd, struct statfs *status) const
{
    TOVRIN_FAIL_OR(Fstatfs, -1);
    return ::fstatfs(fd, status);
}

int SystemCalls::fchmod(int fd, mode_t mode) const
{
    TOVRIN_FAIL_OR(Fchmod, -1);
    return ::fchmod(fd, mode);
}

int SystemCalls::fchown(int fd, uid_t owner, gid_t group) const
{
    TOVRIN_FAIL_OR(Fchown, -1);
    return ::fchown(fd, owner, group);
}

int SystemCalls::fcntl(int fd, int command, int argument) const
{
    TOVRIN_FAIL_OR(Fcntl, -1);
    return ::fcntl(fd, command, argument);
}

int SystemCalls::mkostemp(char *pattern, int flags) const
{
    TOVRIN_FAIL_OR(Mkostemp, -1);
    return ::mkostemp(pattern, flags);
}

mode_t SystemCalls::umask(mode_t mask) const
{
    faultOf(Umask);
    return ::umask(mask);
}

DIR *SystemCalls::opendir(const char *path) const
{
    TOVRIN_FAIL_OR(Opendir, nullptr);
    return ::opendir(path);
}

dirent *SystemCalls::readdir(DIR *folder) const
{
    TOVRIN_FAIL_OR(Readdir, nullptr);
    return ::readdir(folder);
}

int SystemCalls::closedir(DIR *folder) const
{
    if (const int error = faultOf(Closedir)) {
        ::closedir(folder);
        errno = error;
        return -1;
    }
    return ::closedir(folder);
}

int SystemCalls::inotify_init1(int flags) const
{
    TOVRIN_FAIL_OR(InotifyInit1, -1);
    return ::inotify_init1(flags);
}

int SystemCalls::inotify_add_watch(int fd, const char *path, uint32_t mask) const
{
    TOVRIN_FAIL_OR(InotifyAddWatch, -1);
    return ::inotify_add_watch(fd, path, mask);
}

int SystemCalls::inotify_rm_watch(int fd, int watch) const
{
    TOVRIN_FAIL_OR(InotifyRmWatch, -1);
    return ::inotify_rm_watch(fd, watch);
}

pid_t SystemCalls::getpid() const
{
    faultOf(Getpid);
    return ::getpid();
}

int SystemCalls::syncfs(int fd) const
{
    TOVRIN_FAIL_OR(Syncfs, -1);
    return ::syncfs(fd);
}

int SystemCalls::mkdir(const char *path, mode_t mode) const
{
    TOVRIN_FAIL_OR(Mkdir, -1);
    return ::mkdir(path, mode);
}

#undef TOVRIN_FAIL_OR
