#include "bench_support.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Bench {

double median(QList<double> samples)
{
    if (samples.isEmpty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const qsizetype n = samples.size();
    return n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
}

namespace {

void syncFolder(const QByteArray &folder)
{
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || ::fsync(dir) != 0)
        qFatal("cannot sync %s", folder.constData());
    ::close(dir);
}

// One file of a floor, made ready before the timing: the file it is renamed over, open.
class FloorStep
{
public:
    explicit FloorStep(const FloorFile &file)
        : m_bytes(file.bytes)
        , m_target(QFile::encodeName(file.path))
        , m_temporary(m_target + ".new")
    {
        const qsizetype slash = m_target.lastIndexOf('/');
        m_folder = slash < 0 ? QByteArray(".") : m_target.first(slash);
        ::unlink(m_temporary.constData());
        m_old = ::open(m_target.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        struct stat old;
        if (m_old < 0 || ::fstat(m_old, &old) != 0)
            qFatal("cannot make %s", m_target.constData());
        // The file replaced holds as many bytes as the new one, as a Save's does.
        if (old.st_size != m_bytes.size()) {
            save();
            ::close(m_old);
            m_old = ::open(m_target.constData(), O_RDONLY | O_CLOEXEC);
        }
    }
    ~FloorStep() { ::close(m_old); }
    FloorStep(const FloorStep &) = delete;
    FloorStep &operator=(const FloorStep &) = delete;

    // The timed part: new file, write, sync, rename over the target, folder sync.
    void save() const
    {
        write();
        commit();
    }

    // Memory left free for a while may have been handed back to the host of a virtual machine
    // (free page reporting), and each page of it taken again costs more than writing it: the
    // page cache of a new file of 25 MB then takes 40 to 60 ms rather than 3 to 5. A Save frees
    // the cached pages of the file it replaces just before it writes the new one, and so writes
    // into memory just freed; so does the floor, before its timing. (Freeing as many anonymous
    // pages does not do: they come back as whole blocks of 8 MB, which the host takes back first.)
    void freeReplacedPages() const { ::posix_fadvise(m_old, 0, 0, POSIX_FADV_DONTNEED); }

    // The new file written and synced.
    void write() const
    {
        const int fd
            = ::open(m_temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            qFatal("cannot make %s", m_temporary.constData());
        for (qsizetype at = 0; at < m_bytes.size();) {
            const ssize_t n = ::write(fd, m_bytes.constData() + at, size_t(m_bytes.size() - at));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                qFatal("cannot write %s", m_temporary.constData());
            at += n;
        }
        if (::fsync(fd) != 0 || ::close(fd) != 0)
            qFatal("cannot save %s", m_target.constData());
    }

    // The written file renamed over the target, and its folder synced.
    void commit() const
    {
        if (::rename(m_temporary.constData(), m_target.constData()) != 0)
            qFatal("cannot save %s", m_target.constData());
        syncFolder(m_folder);
    }

private:
    const QByteArray m_bytes;
    const QByteArray m_target;
    const QByteArray m_temporary;
    QByteArray m_folder;
    int m_old = -1;
};

} // namespace

double saveFilesFloor(const QList<FloorFile> &files)
{
    // Each is renamed over a file that is kept open until the timing ends, as a save keeps the
    // file it replaces open and lets go of it afterwards: closing the last descriptor of a large
    // file frees its space, which is no part of writing the new one. Nothing else waits to be
    // written.
    std::vector<std::unique_ptr<FloorStep>> steps;
    for (const FloorFile &file : files)
        steps.push_back(std::make_unique<FloorStep>(file));
    ::sync();
    for (const auto &step : steps)
        step->freeReplacedPages();

    const auto start = Clock::now();
    for (const auto &step : steps)
        step->save();
    return millisecondsSince(start);
}

double saveFileFloor(const QString &path, const QByteArray &bytes)
{
    return saveFilesFloor({ { path, bytes } });
}

double removalAndSaveFloor(
    const QString &removed, const QByteArray &removedBytes, const FloorFile &file, RemovalSync sync)
{
    const QByteArray path = QFile::encodeName(removed);
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : path.first(slash);
    {
        const FloorStep made({ removed, removedBytes });
        made.save();
    }
    const FloorStep step(file);
    ::sync();
    step.freeReplacedPages();

    const auto start = Clock::now();
    if (::unlink(path.constData()) != 0)
        qFatal("cannot remove %s", path.constData());
    if (sync == RemovalSync::BeforeTheList)
        syncFolder(folder);
    if (sync == RemovalSync::BesideTheList) {
        std::thread removal([&folder] { syncFolder(folder); });
        step.write();
        removal.join();
    } else {
        step.write();
    }
    if (sync == RemovalSync::BeforeTheRename)
        syncFolder(folder);
    step.commit();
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
