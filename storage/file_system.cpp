#include "file_system.h"

#include "byte_text.h"
#include "tovrin_error.h"

#include <QHash>
#include <QList>
#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <vector>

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
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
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

// A fingerprint of a name under QString::compare ignoring case: names that compare equal have the
// same fingerprint. That comparison folds unit by unit, a low surrogate after a high one as the
// whole code point, and finds two names equal when they have as many units and every folded unit
// is the same; the fingerprint hashes exactly that sequence.
quint64 foldedFingerprint(QStringView text)
{
    quint64 hash = 0xCBF29CE484222325ull ^ quint64(text.size());
    char32_t last = 0;
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        char32_t code = unit;
        if (QChar::isLowSurrogate(code) && QChar::isHighSurrogate(last))
            code = QChar::surrogateToUcs4(char16_t(last), unit);
        last = unit;
        const char32_t folded = code < 0x80 ? (code >= 'A' && code <= 'Z' ? code + 32 : code)
                                            : QChar::toCaseFolded(code);
        hash = (hash ^ folded) * 0x100000001B3ull;
    }
    hash ^= hash >> 33;
    hash *= 0xFF51AFD7ED558CCDull;
    hash ^= hash >> 33;
    return hash;
}

// What this process knows of the names in folders it has looked through: for each folder, how
// many of its entries have each fingerprint, and the name of the entry where there is just one.
// The kernel reports every change to a watched folder, so a listing stays true without looking
// through the folder again. Where the kernel cannot watch, or may miss changes (network and
// user-space file systems), no listing is kept and every lookup looks through the folder.
class Listings
{
public:
    enum class Answer { NoMatch, Match, Unknown };

    // What the listing of the folder (dev, ino) tells of the entries equal to `part` ignoring
    // case: none, just `match`, or nothing certain (no listing, or several entries share the
    // fingerprint), when the folder must be looked through.
    Answer lookup(dev_t dev, ino_t ino, quint64 fingerprint, const QString &part, QByteArray &match)
    {
        if (m_listings.empty())
            return Answer::Unknown;
        drain();
        for (const auto &listing : m_listings) {
            if (listing->dev != dev || listing->ino != ino || !listing->complete)
                continue;
            const auto slot = listing->fingerprints.constFind(fingerprint);
            if (slot == listing->fingerprints.cend())
                return Answer::NoMatch;
            if (!slot->knowsName())
                return Answer::Unknown;
            // Every entry equal to `part` has its fingerprint, and this is the only one that has.
            const QByteArray name = listing->nameOf(*slot).toByteArray();
            if (QString::compare(textFromBytes(name), part, Qt::CaseInsensitive) != 0)
                return Answer::NoMatch;
            match = name;
            return Answer::Match;
        }
        return Answer::Unknown;
    }

    struct Listing;

    // Starts a listing of the open folder `fd`, about to be read from its start; null when none is
    // kept for it. The watch is set before the first entry is read.
    Listing *start(int fd)
    {
        struct stat st;
        struct statfs fs;
        if (::fstat(fd, &st) != 0 || ::fstatfs(fd, &fs) != 0 || !isWatchable(fs))
            return nullptr;
        if (m_inotify < 0) {
            if (m_unavailable)
                return nullptr;
            m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            if (m_inotify < 0) {
                m_unavailable = true;
                return nullptr;
            }
        }
        drain();
        for (auto at = m_listings.begin(); at != m_listings.end(); ++at) {
            if ((*at)->dev == st.st_dev && (*at)->ino == st.st_ino) {
                if ((*at)->complete)
                    return nullptr;
                forget(at);
                break;
            }
        }
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
        const int wd = ::inotify_add_watch(m_inotify, self.constData(),
                                           IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO
                                                   | IN_DELETE_SELF | IN_ONLYDIR);
        if (wd < 0)
            return nullptr;
        if (m_listings.size() >= MaxListings)
            forget(m_listings.begin());
        auto listing = std::make_unique<Listing>();
        listing->dev = st.st_dev;
        listing->ino = st.st_ino;
        listing->wd = wd;
        m_listings.push_back(std::move(listing));
        return m_listings.back().get();
    }

    // Ends a listing after its folder was read to the end. A change while it was being read may or
    // may not be in it, so then the listing is dropped.
    void finish(Listing *listing)
    {
        drain();
        for (auto at = m_listings.begin(); at != m_listings.end(); ++at) {
            if (at->get() == listing) {
                if (listing->changed)
                    forget(at);
                else
                    listing->complete = true;
                return;
            }
        }
    }

    struct Listing
    {
        // The entries with one fingerprint: how many (never fewer than there are), and while
        // there has only ever been one since it was counted, where its name is in `names`.
        struct Slot
        {
            static constexpr quint32 Unknown = 0xFFFFFFFF;
            quint32 count = 0;
            quint32 offset = 0;
            quint32 length = Unknown;

            bool knowsName() const { return count == 1 && length != Unknown; }
        };

        dev_t dev = 0;
        ino_t ino = 0;
        int wd = -1;
        bool complete = false;
        bool changed = false;
        QHash<quint64, Slot> fingerprints;
        QByteArray names;

        QByteArrayView nameOf(const Slot &slot) const
        {
            return QByteArrayView(names).sliced(slot.offset, slot.length);
        }

        // An entry named `name` is there (again, when the kernel reports a file moved over it).
        void add(quint64 fingerprint, QByteArrayView name)
        {
            Slot &slot = fingerprints[fingerprint];
            if (slot.knowsName() && nameOf(slot) == name)
                return;
            if (slot.count == 0) {
                slot.count = 1;
                slot.offset = quint32(names.size());
                slot.length = quint32(name.size());
                names.append(name);
                return;
            }
            ++slot.count;
            slot.length = Slot::Unknown;
        }

        // The entry named `name` is gone. A count may stay too high (a file moved over one of
        // several with its fingerprint counts twice): that only sends lookups to the folder.
        void remove(quint64 fingerprint, QByteArrayView name)
        {
            const auto slot = fingerprints.find(fingerprint);
            if (slot == fingerprints.end() || (slot->knowsName() && nameOf(*slot) != name))
                return;
            if (--slot->count == 0)
                fingerprints.erase(slot);
        }
    };

private:
    static constexpr std::size_t MaxListings = 8;

    static bool isWatchable(const struct statfs &fs)
    {
        switch (static_cast<unsigned long>(fs.f_type)) {
        case 0xEF53UL: // ext2, ext3, ext4
        case 0x58465342UL: // xfs
        case 0x9123683EUL: // btrfs
        case 0x01021994UL: // tmpfs
        case 0xF2F52010UL: // f2fs
            return true;
        default:
            return false;
        }
    }

    void forget(std::vector<std::unique_ptr<Listing>>::iterator at)
    {
        if ((*at)->wd >= 0)
            ::inotify_rm_watch(m_inotify, (*at)->wd);
        m_listings.erase(at);
    }

    void forget(const Listing *listing)
    {
        for (auto at = m_listings.begin(); at != m_listings.end(); ++at) {
            if (at->get() == listing) {
                forget(at);
                return;
            }
        }
    }

    Listing *byWatch(int wd)
    {
        for (const auto &listing : m_listings) {
            if (listing->wd == wd)
                return listing.get();
        }
        return nullptr;
    }

    // Applies every change the kernel has reported so far.
    void drain()
    {
        alignas(struct inotify_event) char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(m_inotify, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + at);
                at += ssize_t(sizeof(struct inotify_event) + event->len);
                apply(*event);
            }
        }
    }

    void apply(const struct inotify_event &event)
    {
        if (event.mask & IN_Q_OVERFLOW) {
            // Changes were lost: no listing can be trusted any more.
            while (!m_listings.empty())
                forget(m_listings.begin());
            return;
        }
        Listing *listing = byWatch(event.wd);
        if (!listing)
            return;
        if (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_UNMOUNT)) {
            if (event.mask & IN_IGNORED)
                listing->wd = -1;
            forget(listing);
            return;
        }
        if (!listing->complete) {
            listing->changed = true;
            return;
        }
        if (!(event.mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)) || event.len == 0)
            return;
        const QByteArrayView name(static_cast<const char *>(event.name));
        const quint64 fingerprint = foldedFingerprint(textFromBytes(name));
        if (event.mask & (IN_CREATE | IN_MOVED_TO))
            listing->add(fingerprint, name);
        else
            listing->remove(fingerprint, name);
        // Names of entries long gone pile up; past a bound the listing is made again.
        if (listing->names.size() > MaxNameBytes)
            forget(listing);
    }

    static constexpr qsizetype MaxNameBytes = qsizetype(1) << 30;

    int m_inotify = -1;
    bool m_unavailable = false;
    std::vector<std::unique_ptr<Listing>> m_listings;
};

std::mutex listingsMutex;
Listings listings;

// The entry of `folder` whose name equals `part` ignoring letter case, the first in byte order.
std::optional<QByteArray> entryIgnoringCase(const QByteArray &folder, const QString &part)
{
    const char *path = folder.isEmpty() ? "." : folder.constData();
    const std::lock_guard<std::mutex> lock(listingsMutex);
    const quint64 fingerprint = foldedFingerprint(part);
    struct stat st;
    if (::stat(path, &st) == 0) {
        QByteArray match;
        switch (listings.lookup(st.st_dev, st.st_ino, fingerprint, part, match)) {
        case Listings::Answer::NoMatch:
            return std::nullopt;
        case Listings::Answer::Match:
            return match;
        case Listings::Answer::Unknown:
            break;
        }
    }

    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        return std::nullopt;
    }
    Listings::Listing *listing = listings.start(fd);
    std::optional<QByteArray> best;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArrayView name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const QString text = textFromBytes(name);
        if (listing)
            listing->add(foldedFingerprint(text), name);
        if (QString::compare(text, part, Qt::CaseInsensitive) != 0)
            continue;
        if (!best || name < QByteArrayView(*best))
            best = name.toByteArray();
    }
    ::closedir(dir);
    if (listing)
        listings.finish(listing);
    return best;
}

QByteArray folderOf(const QByteArray &native)
{
    const qsizetype slash = native.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : native.first(slash);
}

bool writeAll(int fd, QByteArrayView bytes)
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

namespace {

// Opens the file of a program path for reading: "Cannot open file <path>" unless it is a regular
// file. A pipe or a device under an entry's name would block the read or never end it.
int openForReading(const QString &path, struct stat &st)
{
    const auto native = nativePath(path);
    if (!native)
        throw TovrinError::cannotOpen(path);
    Descriptor fd(::open(native->constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.isValid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        throw TovrinError::cannotOpen(path);
    return fd.release();
}

} // namespace

QByteArray readFile(const QString &path)
{
    struct stat st;
    Descriptor fd(openForReading(path, st));

    // Read straight into the result, sized as the file is now; a file that grows meanwhile is
    // still read to its end.
    QByteArray bytes(qsizetype(st.st_size) + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    for (;;) {
        if (filled == bytes.size())
            bytes.resize(bytes.size() * 2);
        const ssize_t n = ::read(fd.get(), bytes.data() + filled, size_t(bytes.size() - filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw TovrinError::cannotOpen(path);
        if (n == 0)
            break;
        filled += n;
    }
    bytes.truncate(filled);
    return bytes;
}

void replaceFile(const QString &path, const QByteArray &contents)
{
    replaceFileWith(path, [&contents](const Put &put) { put(contents); });
}

void replaceFileWith(const QString &path, const std::function<void(const Put &)> &produce)
{
    const auto native = nativePath(path);
    if (!native)
        throw TovrinError::cannotCreate(path);

    struct stat old;
    bool replacing = ::lstat(native->constData(), &old) == 0;
    // A symbolic link gives way to a file of its own in Data; nothing is written where it leads.
    // Its own mode bits mean nothing: those of the file it leads to count, or a new file's.
    if (replacing && S_ISLNK(old.st_mode))
        replacing = ::stat(native->constData(), &old) == 0;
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

    bool written = true;
    const Put put = [&](QByteArrayView piece) {
        if (written)
            written = writeAll(fd.get(), piece);
        return written;
    };
    try {
        produce(put);
    } catch (...) {
        discard();
        throw;
    }
    if (!written || ::fsync(fd.get()) != 0 || !fd.close()) {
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
