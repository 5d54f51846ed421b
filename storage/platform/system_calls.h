#pragma once

#include <array>
#include <atomic>
#include <csignal>
#include <ctime>
#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>

// Every call the file layer makes, one row each: its name here, the system's function (whose name
// is also the call's name as the system's manual spells it), and how the function reports a
// failure, which is how a planned fault is made to look:
//   MinusOne     -1, the error in errno
//   MinusOneMade -1, the error in errno, but the call has done its work all the same: a failed
//                close has let go of the descriptor, on Linux as POSIX allows, so does the fault
//   ErrorNumber  the error number itself, errno untouched (posix_fallocate and its kind)
//   Null         a null pointer, the error in errno
//   NeverFails   it cannot fail; in the table so that every call of the layer is counted
// The enum and the names are both made from these rows, so neither can miss a call.
#define TOVRIN_SYSTEM_CALLS(X)                                                                     \
    X(Open, open, MinusOne)                                                                        \
    X(Read, read, MinusOne)                                                                        \
    X(Write, write, MinusOne)                                                                      \
    X(Fsync, fsync, MinusOne)                                                                      \
    X(Fdatasync, fdatasync, MinusOne)                                                              \
    X(Rename, rename, MinusOne)                                                                    \
    X(Unlink, unlink, MinusOne)                                                                    \
    X(Close, close, MinusOneMade)                                                                  \
    X(Flock, flock, MinusOne)                                                                      \
    X(Stat, stat, MinusOne)                                                                        \
    X(Lstat, lstat, MinusOne)                                                                      \
    X(Fstat, fstat, MinusOne)                                                                      \
    X(Fstatat, fstatat, MinusOne)                                                                  \
    X(Fstatfs, fstatfs, MinusOne)                                                                  \
    X(Fchmod, fchmod, MinusOne)                                                                    \
    X(Fchown, fchown, MinusOne)                                                                    \
    X(Fcntl, fcntl, MinusOne)                                                                      \
    X(Mkostemp, mkostemp, MinusOne)                                                                \
    X(Umask, umask, NeverFails)                                                                    \
    X(Opendir, opendir, Null)                                                                      \
    X(Readdir, readdir, Null)                                                                      \
    X(Closedir, closedir, MinusOneMade)                                                            \
    X(InotifyInit1, inotify_init1, MinusOne)                                                       \
    X(InotifyAddWatch, inotify_add_watch, MinusOne)                                                \
    X(InotifyRmWatch, inotify_rm_watch, MinusOne)                                                  \
    X(Getpid, getpid, NeverFails)                                                                  \
    X(Syncfs, syncfs, MinusOne)                                                                    \
    X(Mkdir, mkdir, MinusOne)                                                                      \
    X(PosixFadvise, posix_fadvise, ErrorNumber)                                                    \
    X(Pipe2, pipe2, MinusOne)                                                                      \
    X(Sigaction, sigaction, MinusOne)                                                              \
    X(Chdir, chdir, MinusOne)                                                                      \
    X(Getcwd, getcwd, Null)                                                                        \
    X(ClockGettime, clock_gettime, MinusOne)                                                       \
    X(Socket, socket, MinusOne)                                                                    \
    X(Connect, connect, MinusOne)                                                                  \
    X(Send, send, MinusOne)                                                                        \
    X(Poll, poll, MinusOne)                                                                        \
    X(Readlink, readlink, MinusOne)                                                                \
    X(Execv, execv, MinusOne)                                                                      \
    X(Geteuid, geteuid, NeverFails)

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
#define TOVRIN_CALL_ENUMERATOR(call, function, reports) call,
    enum Call { TOVRIN_SYSTEM_CALLS(TOVRIN_CALL_ENUMERATOR) CallCount };
#undef TOVRIN_CALL_ENUMERATOR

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
    // The status of `path` inside the folder open at `folder`: no path resolved from the root.
    int fstatat(int folder, const char *path, struct stat *status, int flags) const;
    int fstatfs(int fd, struct statfs *status) const;
    int fchmod(int fd, mode_t mode) const;
    int fchown(int fd, uid_t owner, gid_t group) const;
    // fcntl with an integer argument, as F_DUPFD_CLOEXEC takes.
    int fcntl(int fd, int command, int argument) const;
    int mkostemp(char *pattern, int flags) const;
    mode_t umask(mode_t mask) const;
    DIR *opendir(const char *path) const;
    // Null at the end of the folder, and, with errno set, when the folder cannot be read.
    dirent *readdir(DIR *folder) const;
    int closedir(DIR *folder) const;
    int inotify_init1(int flags) const;
    int inotify_add_watch(int fd, const char *path, uint32_t mask) const;
    int inotify_rm_watch(int fd, int watch) const;
    pid_t getpid() const;
    // Writes out everything of the file system that holds `fd`: one sync for a batch of files.
    int syncfs(int fd) const;
    int mkdir(const char *path, mode_t mode) const;
    int posix_fadvise(int fd, off_t offset, off_t length, int advice) const;
    int pipe2(int fds[2], int flags) const;
    int sigaction(int signal, const struct sigaction *action, struct sigaction *old) const;
    int chdir(const char *path) const;
    char *getcwd(char *buffer, size_t size) const;
    // The time of `clock` now: CLOCK_REALTIME_COARSE is the clock that stamps the files' times.
    int clock_gettime(clockid_t clock, timespec *now) const;
    int socket(int domain, int type, int protocol) const;
    int connect(int fd, const sockaddr *address, socklen_t size) const;
    ssize_t send(int fd, const void *buffer, size_t size, int flags) const;
    int poll(pollfd *fds, nfds_t count, int timeoutMs) const;
    ssize_t readlink(const char *path, char *buffer, size_t size) const;
    // Runs `program` in place of this process: it returns only when that failed.
    int execv(const char *program, char *const arguments[]) const;
    uid_t geteuid() const;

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
    // The call counted, and then made, or failed as its row says when a fault is planned.
    template <Call call, typename... Arguments> auto made(Arguments... arguments) const;

    mutable std::array<std::atomic<int>, CallCount> m_counts {};
    std::atomic<int> m_faultCall { -1 };
    std::atomic<int> m_faultNth { 0 };
    std::atomic<int> m_faultError { 0 };
};
