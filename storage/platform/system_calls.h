#pragma once

#include <array>
#include <atomic>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>

// Every call the file layer makes to the operating system, in one table. Each goes through here so
// that a test can make any one of them fail, the Nth time it is made, with the error of its
// choice: a failing disk, a full one or a read-only one, without root and without a disk of its
// own. With no fault planned, every call is the system's own.
//
// One object serves every thread of a process: the calls themselves keep no state, and the count
// and the plan are atomic.
class SystemCalls
{
public:
    enum Call {
        Open,
        Read,
        Write,
        Fsync,
        Fdatasync,
        Rename,
        Unlink,
        Close,
        Flock,
        Stat,
        Lstat,
        Fstat,
        Fstatfs,
        Fchmod,
        Fchown,
        Fcntl,
        Mkostemp,
        Umask,
        Opendir,
        Readdir,
        Closedir,
        InotifyInit1,
        InotifyAddWatch,
        InotifyRmWatch,
        Getpid,
        Syncfs,
        Mkdir,
        CallCount
    };

    // The call's name as the system's manual spells it ("fsync", "inotify_add_watch").
    static const char *nameOf(Call call);

    int open(const char *path, int flags, mode_t mode = 0) const;
    ssize_t read(int fd, void *buffer, size_t size) const;
    ssize_t write(int fd, const void *buffer, size_t size) const;
    int fsync(int fd) const;
    int fdatasync(int fd) const;
    int rename(const char *from, const char *to) const;
    int unlink(const char *path) const;
    int close(int fd) const;
    int flock(int fd, int operation) const;
    int stat(const char *path, struct stat *status) const;
    int lstat(const char *path, struct stat *status) const;
    int fstat(int fd, struct stat *status) const;
    int fstatfs(int fd, struct statfs *status) const;
    int fchmod(int fd, mode_t mode) const;
    int fchown(int fd, uid_t owner, gid_t group) const;
    // fcntl with an integer argument, as F_DUPFD_CLOEXEC takes.
    int fcntl(int fd, int command, int argument) const;
    int mkostemp(char *pattern, int flags) const;
    // umask cannot fail; it is here so that every call of the layer is counted.
    mode_t umask(mode_t mask) const;
    DIR *opendir(const char *path) const;
    // Null at the end of the folder, and, with errno set, when the folder cannot be read.
    dirent *readdir(DIR *folder) const;
    int closedir(DIR *folder) const;
    int inotify_init1(int flags) const;
    int inotify_add_watch(int fd, const char *path, uint32_t mask) const;
    int inotify_rm_watch(int fd, int watch) const;
    // getpid cannot fail; it is here so that every call of the layer is counted.
    pid_t getpid() const;
    // Writes out everything of the file system that holds `fd`: one sync for a batch of files.
    int syncfs(int fd) const;
    int mkdir(const char *path, mode_t mode) const;

    // From now on, the `nth` call of `call` (the first is 1) fails with `error` instead of being
    // made; the calls before it and after it are made. One fault is planned at a time.
    void failCall(Call call, int nth, int error);
    // No fault planned, and every count back to zero.
    void reset();
    // How many times `call` was asked for since the last reset, failed ones included.
    int count(Call call) const { return m_counts[call].load(std::memory_order_relaxed); }

private:
    // The error the call now asked for is to fail with, or 0 when it is to be made.
    int faultOf(Call call) const;

    mutable std::array<std::atomic<int>, CallCount> m_counts {};
    std::atomic<int> m_faultCall { -1 };
    std::atomic<int> m_faultNth { 0 };
    std::atomic<int> m_faultError { 0 };
};
