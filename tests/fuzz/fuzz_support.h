#pragma once

// Shared by the fuzz targets: a failed property prints what broke and aborts, which libFuzzer
// reports as a finding; the targets that touch files work in one fresh folder per process.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

[[noreturn]] inline void fuzzFailure(
    const char *file, int line, const char *condition, const QByteArray &detail)
{
    std::fprintf(stderr, "%s:%d: property does not hold: %s\n%s\n", file, line, condition,
        detail.constData());
    std::abort();
}

#define FUZZ_CHECK(condition, detail)                                                              \
    do {                                                                                           \
        if (!(condition))                                                                          \
            fuzzFailure(__FILE__, __LINE__, #condition, QByteArray(detail));                       \
    } while (0)

// The UTF-16 code units of a text, for messages: "0041 DCFC ...".
inline QByteArray unitsOf(QStringView text)
{
    QByteArray out;
    for (QChar c : text)
        out += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper() + ' ';
    return out;
}

inline QByteArray hexOf(QByteArrayView bytes) { return bytes.toByteArray().toHex(' '); }

// A text of any UTF-16 code units, lone surrogates included, from the bytes taken in pairs.
inline QString unitsFromBytes(QByteArrayView bytes)
{
    QString text;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        text.append(QChar(char16_t(uchar(bytes[i]) | uchar(bytes[i + 1]) << 8)));
    return text;
}

// Creates a fresh working folder holding `Data` in memory-backed storage (FUZZ_TMPDIR, else
// /dev/shm, else /tmp), enters it and removes it at exit. Returns its path.
inline const char *enterWorkingFolder()
{
    // Kept in static storage that outlives the exit handler which removes the folder.
    static char folder[4096];
    if (folder[0])
        return folder;
    const char *base = std::getenv("FUZZ_TMPDIR");
    const std::string root
        = base && *base ? base : (::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    std::snprintf(folder, sizeof folder, "%s/tovrin-fuzz-XXXXXX", root.c_str());
    if (!::mkdtemp(folder) || ::chdir(folder) != 0 || ::mkdir("Data", 0755) != 0) {
        std::perror("cannot make the fuzz working folder");
        std::abort();
    }
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
    return folder;
}

// Writes a file plainly (no atomic replace, no sync): the fuzz input as a file to read.
inline void writeRaw(const char *path, QByteArrayView bytes)
{
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    FUZZ_CHECK(fd >= 0, path);
    FUZZ_CHECK(::write(fd, bytes.data(), size_t(bytes.size())) == ssize_t(bytes.size()), path);
    ::close(fd);
}

inline QByteArray readRaw(const char *path)
{
    QByteArray bytes;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return bytes;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, n);
    ::close(fd);
    return bytes;
}

// The names in a folder, "." and ".." left out, in byte order.
inline QList<QByteArray> namesIn(const char *folder)
{
    QList<QByteArray> names;
    if (DIR *dir = ::opendir(folder)) {
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names.append(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}
