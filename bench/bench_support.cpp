#include "bench_support.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace Bench {

double median(QList<double> samples)
{
    if (samples.isEmpty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const qsizetype n = samples.size();
    return n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
}

double saveFileFloor(const QString &path, const QByteArray &bytes)
{
    // Renamed over a file that is kept open until the timing ends, as a save keeps the file it
    // replaces open and lets go of it afterwards: closing the last descriptor of a large file
    // frees its space, which is no part of writing the new one. Nothing else waits to be written.
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temporary = target + ".new";
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : target.first(slash);
    ::unlink(temporary.constData());
    const int old = ::open(target.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (old < 0)
        qFatal("cannot make %s", target.constData());
    ::sync();

    const auto start = Clock::now();
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        qFatal("cannot make %s", temporary.constData());
    for (qsizetype at = 0; at < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + at, size_t(bytes.size() - at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            qFatal("cannot write %s", temporary.constData());
        at += n;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0
        || ::rename(temporary.constData(), target.constData()) != 0)
        qFatal("cannot save %s", target.constData());
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || ::fsync(dir) != 0)
        qFatal("cannot sync %s", folder.constData());
    ::close(dir);
    const double elapsed = millisecondsSince(start);
    ::close(old);
    return elapsed;
}

Memory memory()
{
    Memory result;
    std::FILE *status = std::fopen("/proc/self/status", "r");
    if (!status)
        return result;
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "VmRSS:", 6) == 0)
            result.residentKb = std::atol(line + 6);
        else if (std::strncmp(line, "VmHWM:", 6) == 0)
            result.peakKb = std::atol(line + 6);
    }
    std::fclose(status);
    return result;
}

void useOffscreenUnlessSet()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace Bench
