#pragma once

#include <QtGlobal>
#include <execution>

// Below this many items the standard library's parallel algorithms run sequentially here:
// starting the threads would cost more than they save, as for the slices of inSlices; and a small
// list, such as a test's child process forked from one that has sorted a large list, stays off
// oneTBB, whose threads a forked process does not have (its sort waited for them for good).
constexpr qsizetype ParallelFrom = 16384;

// Runs `work(policy)` with the parallel execution policy (on oneTBB's threads) for `count` items
// of at least ParallelFrom, else with the sequential one.
template <typename Work> decltype(auto) onEveryCoreIfLarge(qsizetype count, Work work)
{
    if (count < ParallelFrom)
        return work(std::execution::seq);
    return work(std::execution::par);
}
