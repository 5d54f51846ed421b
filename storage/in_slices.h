#pragma once

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <utility>
#include <vector>

// Runs `work(first, last)` over at most `most` slices of [0, count) side by side on Qt's thread
// pool. A short run stays in one slice on this thread, where starting threads would cost more
// than they save.
template <typename Work> void inSlices(qsizetype count, qsizetype most, Work work)
{
    constexpr qsizetype ItemsPerSlice = 16384;
    const qsizetype threads = QThreadPool::globalInstance()->maxThreadCount();
    const qsizetype slices
        = std::clamp<qsizetype>(count / ItemsPerSlice, 1, std::min(threads, most));
    if (slices == 1) {
        work(qsizetype(0), count);
        return;
    }
    std::vector<std::pair<qsizetype, qsizetype>> ranges;
    for (qsizetype k = 0; k < slices; ++k)
        ranges.emplace_back(count * k / slices, count * (k + 1) / slices);
    QtConcurrent::blockingMap(ranges,
        [&work](const std::pair<qsizetype, qsizetype> &range) { work(range.first, range.second); });
}
