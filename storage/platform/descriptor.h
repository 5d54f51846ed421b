#pragma once

#include "system_calls.h"

#include <utility>

// A file descriptor, closed when it goes out of scope, through the calls that opened it.
class Descriptor
{
public:
    Descriptor() = default;
    Descriptor(const SystemCalls &calls, int fd)
        : m_calls(&calls)
        , m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            m_calls->close(m_fd);
    }
    Descriptor(Descriptor &&other) noexcept
        : m_calls(other.m_calls)
        , m_fd(std::exchange(other.m_fd, -1))
    {
    }
    Descriptor &operator=(Descriptor &&other) noexcept
    {
        std::swap(m_calls, other.m_calls);
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }

    // Closes now, reporting whether the close succeeded: for a file just written, a failed close
    // can be the first news of a failed write.
    bool close() { return m_calls->close(std::exchange(m_fd, -1)) == 0; }

    // Gives the descriptor up without closing it: the caller closes it.
    int release() { return std::exchange(m_fd, -1); }

private:
    const SystemCalls *m_calls = nullptr;
    int m_fd = -1;
};
