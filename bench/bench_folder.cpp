#include "bench_folder.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace BenchFolder {

bool writeFile(const QByteArray &path, const QByteArray &bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        p += n;
        left -= n;
    }
    return ::close(fd) == 0;
}

QByteArray readFile(const QByteArray &path)
{
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QByteArray listBytes(const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += line.toUtf8() + "\r\n";
    return bytes;
}

void make(const QString &folder, const QList<BenchNames::Contact> &contacts,
    const QStringList &lines, bool entries)
{
    const QByteArray base = QFile::encodeName(folder);
    ::mkdir(base.constData(), 0755);
    const QByteArray data = base + "/Data";
    ::mkdir(data.constData(), 0755);
    if (entries) {
        BenchNames::Random random(99);
        for (const BenchNames::Contact &contact : contacts) {
            const QByteArray path = data + '/' + contact.name().toUtf8() + ".dat";
            if (!writeFile(path, BenchNames::entryFileBytes(contact, random)))
                qFatal("cannot write %s", path.constData());
        }
    }
    if (!writeFile(data + "/masterlist.tvx", listBytes(lines)))
        qFatal("cannot write the master list in %s", data.constData());
}

void removeTree(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    ::nftw(
        path.constData(),
        [](const char *p, const struct stat *, int, struct FTW *) { return ::remove(p); }, 64,
        FTW_DEPTH | FTW_PHYS);
}

} // namespace BenchFolder
