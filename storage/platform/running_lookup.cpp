#include "running_lookup.h"

#include "system_calls.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <sys/un.h>

namespace {

// How long a service may take to answer before the full command answers instead: the first call
// after a change re-reads what changed, well within this.
constexpr long AnswerWithinMs = 2000;
constexpr const char Answered[] = "answered ";

// A descriptor closed when it goes.
class Connection
{
public:
    Connection(const SystemCalls &calls, int fd)
        : m_calls(calls)
        , m_fd(fd)
    {
    }
    ~Connection()
    {
        if (m_fd >= 0)
            m_calls.close(m_fd);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    int fd() const { return m_fd; }

private:
    const SystemCalls &m_calls;
    int m_fd;
};

long nowMs(const SystemCalls &calls)
{
    timespec now {};
    if (calls.clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return -1;
    return long(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool sendAll(const SystemCalls &calls, int fd, const std::string &bytes)
{
    for (std::size_t sent = 0; sent < bytes.size();) {
        // Not write: a service gone meanwhile must not end this process with SIGPIPE.
        const ssize_t made = calls.send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (made < 0 && errno == EINTR)
            continue;
        if (made <= 0)
            return false;
        sent += std::size_t(made);
    }
    return true;
}

// Everything the service sends until it closes its side, within the deadline.
std::optional<std::string> receiveAll(const SystemCalls &calls, int fd)
{
    const long start = nowMs(calls);
    if (start < 0)
        return std::nullopt;
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const long left = AnswerWithinMs - (nowMs(calls) - start);
        pollfd wanted { fd, POLLIN, 0 };
        const int ready = left > 0 ? calls.poll(&wanted, 1, int(left)) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        const ssize_t got = calls.read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            return bytes;
        bytes.append(buffer, std::size_t(got));
    }
}

// The answer in a reply, when the reply is one whole answer.
std::optional<RunningLookup::Answer> answerIn(const std::string &reply)
{
    const std::size_t lineEnd = reply.find('\n');
    if (reply.compare(0, sizeof Answered - 1, Answered) != 0 || lineEnd == std::string::npos)
        return std::nullopt;
    const std::string line = reply.substr(sizeof Answered - 1, lineEnd - (sizeof Answered - 1));
    unsigned exitStatus = 0;
    unsigned long long length = 0;
    int used = 0;
    if (std::sscanf(line.c_str(), "%u %llu%n", &exitStatus, &length, &used) != 2
        || std::size_t(used) != line.size() || exitStatus > 255
        || length != reply.size() - lineEnd - 1)
        return std::nullopt;
    return RunningLookup::Answer { int(exitStatus), reply.substr(lineEnd + 1) };
}

std::optional<std::string> workingFolder(const SystemCalls &calls)
{
    std::string folder(4096, '\0');
    while (!calls.getcwd(folder.data(), folder.size())) {
        if (errno != ERANGE || folder.size() > (1u << 20))
            return std::nullopt;
        folder.resize(folder.size() * 2);
    }
    folder.resize(std::strlen(folder.c_str()));
    return folder;
}

// Whether `path` is this user's and no one else's: the socket's folder is asked of a runtime
// folder that others might write to when it is set wrongly, and no other user may answer here.
bool ownOnly(const SystemCalls &calls, const std::string &path, bool folder)
{
    struct stat status
    {
    };
    if (calls.lstat(path.c_str(), &status) != 0 || status.st_uid != calls.geteuid())
        return false;
    return folder ? S_ISDIR(status.st_mode) && (status.st_mode & 077) == 0
                  : S_ISSOCK(status.st_mode);
}

} // namespace

RunningLookup::RunningLookup()
    : m_own(std::make_unique<SystemCalls>())
    , m_calls(*m_own)
{
}

RunningLookup::RunningLookup(const SystemCalls &calls)
    : m_calls(calls)
{
}

RunningLookup::~RunningLookup() = default;

std::string RunningLookup::socketPath()
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/')
        return {};
    std::string path = std::string(runtime) + "/tovrin/query.socket";
    return path.size() < sizeof(sockaddr_un::sun_path) ? path : std::string();
}

std::optional<RunningLookup::Answer> RunningLookup::ask(
    const std::vector<std::string> &arguments) const
{
    const std::string path = socketPath();
    const std::optional<std::string> folder = workingFolder(m_calls);
    if (path.empty() || !folder || !ownOnly(m_calls, path.substr(0, path.rfind('/')), true)
        || !ownOnly(m_calls, path, false))
        return std::nullopt;
    std::string body = *folder + '\0';
    for (const std::string &argument : arguments)
        body += argument + '\0';
    const std::string request = "tovrin-query 1 " + std::to_string(body.size()) + '\n' + body;

    const Connection connection(m_calls, m_calls.socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (connection.fd() < 0
        || m_calls.connect(
               connection.fd(), reinterpret_cast<const sockaddr *>(&address), sizeof address)
            != 0
        || !sendAll(m_calls, connection.fd(), request))
        return std::nullopt;
    const std::optional<std::string> reply = receiveAll(m_calls, connection.fd());
    return reply ? answerIn(*reply) : std::nullopt;
}

std::string RunningLookup::runInstead(const std::string &relative, char *const argv[]) const
{
    std::string self(4096, '\0');
    const ssize_t size = m_calls.readlink("/proc/self/exe", self.data(), self.size());
    if (size <= 0 || std::size_t(size) >= self.size())
        return "cannot find this program's own folder";
    self.resize(std::size_t(size));
    const std::string program = self.substr(0, self.rfind('/') + 1) + relative;
    m_calls.execv(program.c_str(), argv);
    return program + ": " + std::strerror(errno);
}
