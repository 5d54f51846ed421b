#include "file_system.h"

#include "byte_text.h"
#include "tovrin_error.h"

#include <QList>
#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file descriptor closed when it goes out of scope.
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) { }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }
    // Closes now, reporting whether the close succeeded.
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

bool exists(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

// The entry of `folder` whose name equals `part` ignoring letter case, the first in byte order.
std::optional<QByteArray> entryIgnoringCase(const QByteArray &folder, const QString &part)
{
    DIR *dir = ::opendir(folder.isEmpty() ? "." : folder.constData());
    if (!dir)
        return std::nullopt;
    std::optional<QByteArray> best;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArrayView name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        if (QString::compare(textFromBytes(name), part, Qt::CaseInsensitive) != 0)
            continue;
        if (!best || name < QByteArrayView(*best))
            best = name.toByteArray();
    }
    ::closedir(dir);
    return best;
}

QByteArray folderOf(const QByteArray &native)
{
    const qsizetype slash = native.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : native.first(slash);
}

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

mode_t currentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

void syncFolder(const QByteArray &folder)
{
    Descriptor dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Some file systems cannot sync a folder; the rename is then as durable as they make it.
    if (dir.isValid())
        ::fsync(dir.get());
}

} // namespace

namespace FileSystem {

bool isAllowedName(QStringView name)
{
    for (QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 32)
            return false;
        switch (u) {
        case '\\': case '/': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
            return false;
        default:
            break;
        }
    }
    return true;
}

std::optional<QByteArray> nativePath(const QString &path)
{
    QStringView rest(path);
    if (rest.startsWith(u".\\"))
        rest = rest.sliced(2);
    QByteArray native;
    for (QStringView part : rest.tokenize(u'\\')) {
        if (part.isEmpty() || part == u"." || part == u".." || !isAllowedName(part))
            return std::nullopt;
        const QByteArray written = bytesFromText(part);
        QByteArray candidate = native.isEmpty() ? written : native + '/' + written;
        if (!exists(candidate)) {
            if (const auto match = entryIgnoringCase(native, part.toString()))
                candidate = native.isEmpty() ? *match : native + '/' + *match;
        }
        native = candidate;
    }
    if (native.isEmpty())
        return std::nullopt;
    return native;
}

QByteArray readFile(const QString &path)
{
    const auto native = nativePath(path);
    if (!native)
        throw TovrinError::cannotOpen(path);
    Descriptor fd(::open(native->constData(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (!fd.isValid() || ::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode))
        throw TovrinError::cannotOpen(path);

    QByteArray bytes;
    bytes.reserve(qsizetype(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw TovrinError::cannotOpen(path);
        if (n == 0)
            break;
        bytes.append(buffer, n);
    }
    return bytes;
}

void replaceFile(const QString &path, const QByteArray &contents)
{
    const auto native = nativePath(path);
    if (!native)
        throw TovrinError::cannotCreate(path);

    struct stat old;
    const bool replacing = ::lstat(native->constData(), &old) == 0;
    // A file whose owner may not write it is read-only, also to root, who ignores permissions.
    if (replacing && (S_ISDIR(old.st_mode) || !(old.st_mode & S_IWUSR)))
        throw TovrinError::cannotCreate(path);

    const QByteArray folder = folderOf(*native);
    QByteArray temporary = folder + "/.tovrin-XXXXXX";
    Descriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd.isValid())
        throw TovrinError::cannotCreate(path);
    auto discard = [&] { ::unlink(temporary.constData()); };

    if (replacing) {
        ::fchmod(fd.get(), old.st_mode & 07777);
        // Only root may give the file back to another owner; for anyone else this is a no-op.
        if (::fchown(fd.get(), old.st_uid, old.st_gid) != 0) { }
    } else {
        ::fchmod(fd.get(), 0666 & ~currentUmask());
    }

    if (!writeAll(fd.get(), contents) || ::fsync(fd.get()) != 0 || !fd.close()) {
        discard();
        throw TovrinError::streamWrite();
    }
    if (::rename(temporary.constData(), native->constData()) != 0) {
        discard();
        throw TovrinError::cannotCreate(path);
    }
    syncFolder(folder);
}

void removeFile(const QString &path)
{
    if (const auto native = nativePath(path))
        ::unlink(native->constData());
}

} // namespace FileSystem
