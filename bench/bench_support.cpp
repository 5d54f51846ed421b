#include "bench_support.h"

#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <cstdio>
#include <cstring>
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
    // Always a new file, with nothing else waiting to be written: replacing the one of the last
    // round would time the freeing of its space too, and its sync would write out what came
    // before.
    QFile::remove(path);
    ::sync();
    const auto start = Clock::now();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        qFatal("cannot save %s", qPrintable(path));
    return millisecondsSince(start);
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
