#pragma once

#include <unistd.h>
#include <utility>

// A file descriptor, closed when it goes out of scope.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(Descriptor &&other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    Descriptor &operator=(Descriptor &&other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }

    // Closes now, reporting whether the close succeeded: for a file just written, a failed close
    // can be the first news of a failed write.
    bool close() { return ::close(std::exchange(m_fd, -1)) == 0; }

    // Gives the descriptor up without closing it: the caller closes it.
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};
