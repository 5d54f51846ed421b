#include "working_folder.h"

#include <QDir>
#include <QtTest>
#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void collect(const QByteArray &folder, const QByteArray &prefix, QList<QByteArray> &into)
{
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray relative = prefix.isEmpty() ? name : prefix + '/' + name;
        into.append(relative);
        struct stat st;
        if (::lstat((folder + '/' + name).constData(), &st) == 0 && S_ISDIR(st.st_mode))
            collect(folder + '/' + name, relative, into);
    }
    ::closedir(dir);
}

} // namespace

WorkingFolder::WorkingFolder(bool withData)
    : m_previous(QDir::currentPath())
{
    if (!m_dir.isValid())
        qFatal("cannot make a temporary working folder");
    QDir::setCurrent(m_dir.path());
    if (withData)
        QDir().mkdir(QStringLiteral("Data"));
}

WorkingFolder::~WorkingFolder()
{
    // Make everything removable again, whatever a test did to the permissions.
    for (const QByteArray &p : listing())
        ::chmod(p.constData(), 0755);
    QDir::setCurrent(m_previous);
    // Removed here byte for byte: Qt cannot name files whose names are not valid UTF-8.
    ::nftw(
        QFile::encodeName(m_dir.path()).constData(),
        [](const char *path, const struct stat *, int, FTW *) { return ::remove(path); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

void WorkingFolder::write(const QByteArray &relativePath, const QByteArray &bytes)
{
    const int fd = ::open(relativePath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY2(fd >= 0, relativePath.constData());
    QCOMPARE(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    ::close(fd);
}

QByteArray WorkingFolder::read(const QByteArray &relativePath)
{
    QByteArray bytes;
    const int fd = ::open(relativePath.constData(), O_RDONLY);
    if (fd < 0)
        return bytes;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, n);
    ::close(fd);
    return bytes;
}

void WorkingFolder::editInPlace(
    const QByteArray &path, const QByteArray &from, const QByteArray &to)
{
    QCOMPARE(from.size(), to.size());
    struct stat before;
    QCOMPARE(::stat(path.constData(), &before), 0);
    QByteArray bytes = read(path);
    QVERIFY(bytes.contains(from));
    write(path, bytes.replace(from, to));
    const timespec times[2] = { before.st_atim, before.st_mtim };
    QCOMPARE(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
}

bool WorkingFolder::exists(const QByteArray &relativePath)
{
    struct stat st;
    return ::lstat(relativePath.constData(), &st) == 0;
}

QList<QByteArray> WorkingFolder::listing() const
{
    QList<QByteArray> all;
    collect(QFile::encodeName(m_dir.path()), QByteArray(), all);
    std::sort(all.begin(), all.end());
    return all;
}
