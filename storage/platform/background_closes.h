#pragma once

#include "system_calls.h"

#include <condition_variable>
#include <mutex>

// Descriptors closed on a thread of Qt's pool: closing the last descriptor of a file replaced
// meanwhile frees its space, which for a file of megabytes keeps the file system busy for
// milliseconds. Waits, when it goes, for every close it started: they go through its calls.
class BackgroundCloses
{
public:
    explicit BackgroundCloses(const SystemCalls &calls);
    ~BackgroundCloses();
    BackgroundCloses(const BackgroundCloses &) = delete;
    BackgroundCloses &operator=(const BackgroundCloses &) = delete;

    // Closes `fd`, which the caller gives up, soon.
    void close(int fd);

private:
    const SystemCalls &m_calls;
    std::mutex m_mutex;
    std::condition_variable m_done;
    int m_running = 0;
};
