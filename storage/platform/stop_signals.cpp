#include "stop_signals.h"

#include "descriptor.h"
#include "file_system.h"
#include "native_files.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>

namespace {

constexpr std::array<int, 2> Stopping = { SIGTERM, SIGINT };

// What the handler reaches: set before the handler is installed, cleared after it is gone.
const SystemCalls *handlerCalls = nullptr;
volatile sig_atomic_t handlerPipe = -1;

void noteStop(int)
{
    // write(2) is safe in a handler; the table only counts the call with an atomic that is free
    // of locks. A full pipe already holds a request, so a write that fails loses nothing.
    const int saved = errno;
    const char byte = 's';
    if (handlerCalls && handlerPipe >= 0)
        handlerCalls->write(handlerPipe, &byte, 1);
    errno = saved;
}

} // namespace

StopSignals::StopSignals(FileSystem &files)
    : m_files(files)
{
    const SystemCalls &calls = files.native().calls();
    int fds[2];
    if (calls.pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_read = std::make_unique<Descriptor>(calls, fds[0]);
    m_write = std::make_unique<Descriptor>(calls, fds[1]);
    handlerCalls = &calls;
    handlerPipe = fds[1];
    struct sigaction action = {};
    action.sa_handler = &noteStop;
    sigemptyset(&action.sa_mask);
    // Calls the signal breaks into go on: the program reads and writes files meanwhile.
    action.sa_flags = SA_RESTART;
    m_taken = true;
    for (const int signal : Stopping)
        m_taken = calls.sigaction(signal, &action, nullptr) == 0 && m_taken;
}

StopSignals::~StopSignals()
{
    if (!m_read)
        return;
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signal : Stopping)
        m_files.native().calls().sigaction(signal, &action, nullptr);
    handlerPipe = -1;
    handlerCalls = nullptr;
}

int StopSignals::descriptor() const { return m_read ? m_read->get() : -1; }

bool StopSignals::requested()
{
    if (!m_read)
        return false;
    char bytes[64];
    for (;;) {
        const ssize_t n = m_files.native().calls().read(m_read->get(), bytes, sizeof bytes);
        if (n > 0)
            m_requested = true;
        else if (n == 0 || errno != EINTR)
            break;
    }
    return m_requested;
}
