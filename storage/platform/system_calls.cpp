#include "system_calls.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

enum class Reports { MinusOne, MinusOneMade, ErrorNumber, Null, NeverFails };

#define TOVRIN_CALL_NAME(call, function, reports) #function,
constexpr const char *Names[] = { TOVRIN_SYSTEM_CALLS(TOVRIN_CALL_NAME) };
#undef TOVRIN_CALL_NAME

#define TOVRIN_CALL_REPORTS(call, function, reports) Reports::reports,
constexpr Reports HowReported[] = { TOVRIN_SYSTEM_CALLS(TOVRIN_CALL_REPORTS) };
#undef TOVRIN_CALL_REPORTS

// The system's own function of each call.
template <SystemCalls::Call call> constexpr auto Function = nullptr;
#define TOVRIN_CALL_FUNCTION(call, function, reports)                                              \
    template <> constexpr auto Function<SystemCalls::call> = &::function;
TOVRIN_SYSTEM_CALLS(TOVRIN_CALL_FUNCTION)
#undef TOVRIN_CALL_FUNCTION

// What the call returns when it fails with `error`, made as the system's own failure looks.
template <SystemCalls::Call call, typename... Arguments>
auto failed(int error, Arguments... arguments)
{
    using Result = decltype(Function<call>(arguments...));
    constexpr Reports how = HowReported[call];
    if constexpr (how == Reports::NeverFails) {
        return Function<call>(arguments...);
    } else if constexpr (how == Reports::ErrorNumber) {
        return Result(error);
    } else if constexpr (how == Reports::Null) {
        errno = error;
        return Result(nullptr);
    } else {
        if constexpr (how == Reports::MinusOneMade)
            Function<call>(arguments...);
        errno = error;
        return Result(-1);
    }
}

} // namespace

template <SystemCalls::Call call, typename... Arguments>
auto SystemCalls::made(Arguments... arguments) const
{
    if (const int error = faultOf(call))
        return failed<call>(error, arguments...);
    return Function<call>(arguments...);
}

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

int SystemCalls::open(const char *path, int flags, mode_t mode) const
{
    return made<Open>(path, flags, mode);
}

ssize_t SystemCalls::read(int fd, void *buffer, size_t size) const
{
    return made<Read>(fd, buffer, size);
}

ssize_t SystemCalls::write(int fd, const void *buffer, size_t size) const
{
    return made<Write>(fd, buffer, size);
}

int SystemCalls::fsync(int fd) const { return made<Fsync>(fd); }

int SystemCalls::fdatasync(int fd) const { return made<Fdatasync>(fd); }

int SystemCalls::rename(const char *from, const char *to) const { return made<Rename>(from, to); }

int SystemCalls::unlink(const char *path) const { return made<Unlink>(path); }

int SystemCalls::close(int fd) const { return made<Close>(fd); }

int SystemCalls::flock(int fd, int operation) const { return made<Flock>(fd, operation); }

int SystemCalls::stat(const char *path, struct stat *status) const
{
    return made<Stat>(path, status);
}

int SystemCalls::lstat(const char *path, struct stat *status) const
{
    return made<Lstat>(path, status);
}

int SystemCalls::fstat(int fd, struct stat *status) const { return made<Fstat>(fd, status); }

int SystemCalls::fstatat(int folder, const char *path, struct stat *status, int flags) const
{
    return made<Fstatat>(folder, path, status, flags);
}

int SystemCalls::fstatfs(int fd, struct statfs *status) const { return made<Fstatfs>(fd, status); }

int SystemCalls::fchmod(int fd, mode_t mode) const { return made<Fchmod>(fd, mode); }

int SystemCalls::fchown(int fd, uid_t owner, gid_t group) const
{
    return made<Fchown>(fd, owner, group);
}

int SystemCalls::fcntl(int fd, int command, int argument) const
{
    return made<Fcntl>(fd, command, argument);
}

int SystemCalls::mkostemp(char *pattern, int flags) const { return made<Mkostemp>(pattern, flags); }

mode_t SystemCalls::umask(mode_t mask) const { return made<Umask>(mask); }

DIR *SystemCalls::opendir(const char *path) const { return made<Opendir>(path); }

dirent *SystemCalls::readdir(DIR *folder) const { return made<Readdir>(folder); }

int SystemCalls::closedir(DIR *folder) const { return made<Closedir>(folder); }

int SystemCalls::inotify_init1(int flags) const { return made<InotifyInit1>(flags); }

int SystemCalls::inotify_add_watch(int fd, const char *path, uint32_t mask) const
{
    return made<InotifyAddWatch>(fd, path, mask);
}

int SystemCalls::inotify_rm_watch(int fd, int watch) const
{
    return made<InotifyRmWatch>(fd, watch);
}

pid_t SystemCalls::getpid() const { return made<Getpid>(); }

int SystemCalls::syncfs(int fd) const { return made<Syncfs>(fd); }

int SystemCalls::mkdir(const char *path, mode_t mode) const { return made<Mkdir>(path, mode); }

int SystemCalls::posix_fadvise(int fd, off_t offset, off_t length, int advice) const
{
    return made<PosixFadvise>(fd, offset, length, advice);
}

int SystemCalls::pipe2(int fds[2], int flags) const { return made<Pipe2>(fds, flags); }

int SystemCalls::sigaction(int signal, const struct sigaction *action, struct sigaction *old) const
{
    return made<Sigaction>(signal, action, old);
}
int SystemCalls::chdir(const char *path) const { return made<Chdir>(path); }

char *SystemCalls::getcwd(char *buffer, size_t size) const { return made<Getcwd>(buffer, size); }

int SystemCalls::clock_gettime(clockid_t clock, timespec *now) const
{
    return made<ClockGettime>(clock, now);
}

int SystemCalls::socket(int domain, int type, int protocol) const
{
    return made<Socket>(domain, type, protocol);
}

int SystemCalls::connect(int fd, const sockaddr *address, socklen_t size) const
{
    return made<Connect>(fd, address, size);
}

ssize_t SystemCalls::send(int fd, const void *buffer, size_t size, int flags) const
{
    return made<Send>(fd, buffer, size, flags);
}

int SystemCalls::poll(pollfd *fds, nfds_t count, int timeoutMs) const
{
    return made<Poll>(fds, count, timeoutMs);
}

ssize_t SystemCalls::readlink(const char *path, char *buffer, size_t size) const
{
    return made<Readlink>(path, buffer, size);
}

int SystemCalls::execv(const char *program, char *const arguments[]) const
{
    return made<Execv>(program, arguments);
}

uid_t SystemCalls::geteuid() const { return made<Geteuid>(); }
