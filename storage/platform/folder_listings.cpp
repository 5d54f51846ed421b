#include "folder_listings.h"

#include "byte_text.h"
#include "file_names.h"
#include "freed_heap.h"
#include "native_files.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>

namespace {

// A folder open for reading its entries, closed when it goes out of scope.
class FolderReader
{
public:
    FolderReader(const SystemCalls &calls, const QByteArray &folder)
        : m_calls(calls)
        , m_dir(calls.opendir(folder.isEmpty() ? "." : folder.constData()))
        // A folder that is not there has no names; one that cannot be opened may have some.
        , m_failed(!m_dir && errno != ENOENT && errno != ENOTDIR)
    {
    }
    ~FolderReader()
    {
        if (m_dir)
            m_calls.closedir(m_dir);
    }
    FolderReader(const FolderReader &) = delete;
    FolderReader &operator=(const FolderReader &) = delete;

    bool isOpen() const { return m_dir != nullptr; }
    int fd() const { return ::dirfd(m_dir); }
    // Whether the read stopped at an error rather than at the end: the names read are then not
    // all there are.
    bool failed() const { return m_failed; }

    // The next entry's name, "." and ".." left out; an empty view at the end or after an error.
    QByteArrayView next()
    {
        for (;;) {
            errno = 0;
            const dirent *entry = m_calls.readdir(m_dir);
            if (!entry) {
                m_failed = errno != 0;
                return {};
            }
            const QByteArrayView name(entry->d_name);
            if (name != "." && name != "..")
                return name;
        }
    }

private:
    const SystemCalls &m_calls;
    DIR *m_dir;
    bool m_failed = false;
};

constexpr QByteArrayView TemporaryPrefix = NativeFiles::TemporaryPrefix;
constexpr QByteArrayView BatchPrefix = NativeFiles::BatchPrefix;

// Exactly the names mkostemp makes of a writer's pattern: the prefix and six letters or digits,
// a single file's temporary (".tovrin-XXXXXX") or a batch's lock file (".tovrin-batch-XXXXXX").
// No entry file has such a name, since every one ends in ".dat".
bool isTemporary(QByteArrayView name)
{
    const qsizetype prefix
        = name.startsWith(BatchPrefix) ? BatchPrefix.size() : TemporaryPrefix.size();
    if (name.size() != prefix + 6 || !name.startsWith(TemporaryPrefix))
        return false;
    return std::all_of(name.begin() + prefix, name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

// Only file systems whose changes all pass through this kernel report every one of them.
bool isWatchable(const struct statfs &fs)
{
    switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC: // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

// The lesser in byte order of the best so far and `name`.
void keepFirst(std::optional<QByteArray> &best, QByteArrayView name)
{
    if (!best || name < QByteArrayView(*best))
        best = name.toByteArray();
}

} // namespace

// The fingerprints of the names in one folder, one for each name (a name the kernel reports again,
// when a file is moved over it, counts twice: that only sends a lookup to the folder). Most sit in
// `sorted`; those reported later go to `recent` until there are enough of them to sort in, so that
// a change costs little in a large folder. The names themselves are not kept: a fingerprint found
// means a look through the folder, which is what a name in another letter case than its file's
// costs, and a new name, the common case, is answered without one.
// Half of each fingerprint is kept, 4 MB rather than 8 MB at a million names: two names then share
// one once in about four thousand million pairs, and a new name that meets another's costs only
// that look through the folder (one Save in several thousand, at a million names), never a wrong
// answer.
struct FolderListings::Listing
{
    using Print = quint32;

    dev_t dev = 0;
    ino_t ino = 0;
    int wd = -1;
    bool complete = false;
    // Set when the folder changed while its entries were being read: such a listing may or may
    // not hold the change, so it is dropped when the read ends.
    bool changed = false;
    // Set while a thread other than the looking-up one reads the folder.
    bool making = false;
    std::vector<Print> sorted;
    std::vector<Print> recent;
    // The names of the writers' temporary files in the folder: few, and kept whole.
    std::vector<QByteArray> temporaries;

    void noteTemporary(QByteArrayView name, bool there)
    {
        if (!isTemporary(name))
            return;
        const auto at = std::find(temporaries.begin(), temporaries.end(), name);
        if (there && at == temporaries.end())
            temporaries.push_back(name.toByteArray());
        else if (!there && at != temporaries.end())
            temporaries.erase(at);
    }

    // Whether an entry may be the same file as a name with this fingerprint.
    bool mayHold(quint64 fingerprint) const
    {
        const Print print = printOf(fingerprint);
        return std::binary_search(sorted.begin(), sorted.end(), print)
            || std::find(recent.begin(), recent.end(), print) != recent.end();
    }

    // The upper half: the fingerprint's last step mixes every bit into it.
    static Print printOf(quint64 fingerprint) { return Print(fingerprint >> 32); }

    static Print fingerprintOf(QByteArrayView name)
    {
        return printOf(FileNames::fileNameFingerprint(textFromBytes(name)));
    }

    // Reading the folder: every name once, sorted when the read ends.
    void append(QByteArrayView name)
    {
        sorted.push_back(fingerprintOf(name));
        noteTemporary(name, true);
    }

    void sortNames()
    {
        std::sort(sorted.begin(), sorted.end());
        sorted.shrink_to_fit();
    }

    void add(QByteArrayView name)
    {
        noteTemporary(name, true);
        recent.push_back(fingerprintOf(name));
        if (recent.size() > 4096) {
            sorted.insert(sorted.end(), recent.begin(), recent.end());
            recent.clear();
            sortNames();
        }
    }

    void remove(QByteArrayView name)
    {
        noteTemporary(name, false);
        const Print fingerprint = fingerprintOf(name);
        if (const auto at = std::find(recent.begin(), recent.end(), fingerprint);
            at != recent.end()) {
            recent.erase(at);
            return;
        }
        const auto at = std::lower_bound(sorted.begin(), sorted.end(), fingerprint);
        if (at != sorted.end() && *at == fingerprint)
            sorted.erase(at);
    }
};

namespace {

// Past this many, the listing used longest ago gives way.
constexpr std::size_t MaxListings = 8;

} // namespace

FolderListings::FolderListings(const SystemCalls &calls)
    : m_calls(calls)
{
}

FolderListings::~FolderListings()
{
    if (m_maker.joinable())
        m_maker.join();
}

std::optional<QByteArray> FolderListings::entryIgnoringCase(
    const QByteArray &folder, const QString &part, bool &failed)
{
    failed = false;
    std::unique_lock lock(m_mutex);
    struct stat st;
    if (m_calls.stat(folder.isEmpty() ? "." : folder.constData(), &st) == 0) {
        for (;;) {
            drain();
            const Listing *listing = find(st.st_dev, st.st_ino);
            if (listing && listing->complete) {
                if (!listing->mayHold(FileNames::fileNameFingerprint(part)))
                    return std::nullopt;
                break;
            }
            if (!listing || !listing->making)
                break;
            m_made.wait(lock);
        }
    }

    // Nothing known, or a name with this fingerprint is there: the folder is looked through now,
    // and a listing made of it on the way where none is kept.
    std::optional<QByteArray> best;
    failed = !readFolder(folder, [&](QByteArrayView name) {
        if (FileNames::isSameFileName(textFromBytes(name), part))
            keepFirst(best, name);
    });
    return failed ? std::nullopt : best;
}

std::optional<std::vector<QByteArray>> FolderListings::temporariesIn(const QByteArray &folder)
{
    std::unique_lock lock(m_mutex);
    struct stat st;
    if (m_calls.stat(folder.isEmpty() ? "." : folder.constData(), &st) != 0)
        return std::nullopt;
    for (;;) {
        drain();
        const Listing *listing = find(st.st_dev, st.st_ino);
        if (listing && listing->complete)
            return listing->temporaries;
        if (!listing || !listing->making)
            break;
        m_made.wait(lock);
    }
    std::vector<QByteArray> found;
    if (!readFolder(folder, [&](QByteArrayView name) {
            if (isTemporary(name))
                found.push_back(name.toByteArray());
        }))
        return std::nullopt;
    return found;
}

template <typename Take> bool FolderListings::readFolder(const QByteArray &folder, Take take)
{
    FolderReader reader(m_calls, folder);
    if (!reader.isOpen())
        return !reader.failed();
    Listing *listing = start(reader.fd());
    for (QByteArrayView name = reader.next(); !name.isEmpty(); name = reader.next()) {
        if (listing)
            listing->append(name);
        take(name);
    }
    if (reader.failed()) {
        if (listing)
            forget(listing);
        return false;
    }
    if (listing)
        finish(listing);
    return true;
}

void FolderListings::prepare(const QByteArray &folder)
{
    const std::lock_guard lock(m_mutex);
    // One listing is made at a time; a thread that has finished has nothing left to do.
    if (m_making)
        return;
    if (m_maker.joinable())
        m_maker.join();
    m_making = true;
    m_maker = std::thread([this, folder] {
        makeListing(folder);
        const std::lock_guard lock(m_mutex);
        m_making = false;
    });
}

void FolderListings::makeListing(const QByteArray &folder)
{
    FolderReader reader(m_calls, folder);
    if (!reader.isOpen())
        return;
    Listing *listing;
    {
        const std::lock_guard lock(m_mutex);
        listing = start(reader.fd());
        if (!listing)
            return;
        listing->making = true;
    }
    // Read without the lock, into a listing of its own, so that lookups elsewhere go on.
    Listing read;
    for (QByteArrayView name = reader.next(); !name.isEmpty(); name = reader.next())
        read.append(name);
    read.sortNames();
    // Reading grew the list of a million names' fingerprints by copying it into larger and larger
    // blocks of this thread's arena, and the sort's copy of it into one of its size: the blocks
    // left behind (8 MB at a million names) stayed resident, between blocks in use, until now.
    giveBackFreedHeap();

    const std::lock_guard lock(m_mutex);
    // The listing may have been dropped meanwhile (the folder went, the kernel's queue overflowed).
    for (const auto &kept : m_listings) {
        if (kept.get() == listing) {
            listing->making = false;
            // A read cut short by an error knows only some of the names: none is kept.
            if (reader.failed()) {
                forget(listing);
                break;
            }
            listing->sorted = std::move(read.sorted);
            listing->temporaries = std::move(read.temporaries);
            finish(listing);
            break;
        }
    }
    m_made.notify_all();
}

FolderListings::Listing *FolderListings::find(dev_t dev, ino_t ino)
{
    for (const auto &listing : m_listings) {
        if (listing->dev == dev && listing->ino == ino)
            return listing.get();
    }
    return nullptr;
}

// Starts a listing of the open folder `fd`, about to be read from its start; null when none is
// kept for it. The watch is set before the first entry is read, so no change is missed.
FolderListings::Listing *FolderListings::start(int fd)
{
    struct stat st;
    struct statfs fs;
    if (m_calls.fstat(fd, &st) != 0 || m_calls.fstatfs(fd, &fs) != 0 || !isWatchable(fs))
        return nullptr;
    leaveParentsWatches();
    if (!m_inotify.isValid()) {
        if (m_unavailable)
            return nullptr;
        m_inotify = Descriptor(m_calls, m_calls.inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        m_owner = m_calls.getpid();
        if (!m_inotify.isValid()) {
            m_unavailable = true;
            return nullptr;
        }
    }
    drain();
    if (const Listing *old = find(st.st_dev, st.st_ino)) {
        if (old->complete || old->making)
            return nullptr;
        forget(old);
    }
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    const int wd = m_calls.inotify_add_watch(m_inotify.get(), self.constData(),
        IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_ONLYDIR);
    if (wd < 0)
        return nullptr;
    if (m_listings.size() >= MaxListings) {
        const auto idle = std::find_if(m_listings.begin(), m_listings.end(),
            [](const auto &listing) { return !listing->making; });
        if (idle == m_listings.end())
            return nullptr;
        forget(idle);
    }
    auto listing = std::make_unique<Listing>();
    listing->dev = st.st_dev;
    listing->ino = st.st_ino;
    listing->wd = wd;
    m_listings.push_back(std::move(listing));
    return m_listings.back().get();
}

// Ends a listing after its folder was read to the end.
void FolderListings::finish(Listing *listing)
{
    listing->sortNames();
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

void FolderListings::forget(Slot at)
{
    if ((*at)->wd >= 0)
        m_calls.inotify_rm_watch(m_inotify.get(), (*at)->wd);
    m_listings.erase(at);
}

void FolderListings::forget(const Listing *listing)
{
    const auto at = std::find_if(m_listings.begin(), m_listings.end(),
        [listing](const auto &kept) { return kept.get() == listing; });
    if (at != m_listings.end())
        forget(at);
}

void FolderListings::leaveParentsWatches()
{
    if (!m_inotify.isValid() || m_owner == m_calls.getpid())
        return;
    // Removing a watch would remove the parent's: the listings go without a word to the kernel.
    m_listings.clear();
    m_inotify = Descriptor();
}

// Applies every change the kernel has reported so far.
void FolderListings::drain()
{
    leaveParentsWatches();
    if (!m_inotify.isValid())
        return;
    alignas(struct inotify_event) char buffer[65536];
    for (;;) {
        const ssize_t n = m_calls.read(m_inotify.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        for (ssize_t at = 0; at < n;) {
            const auto &event = *reinterpret_cast<const struct inotify_event *>(buffer + at);
            at += ssize_t(sizeof(struct inotify_event) + event.len);
            if (event.mask & IN_Q_OVERFLOW) {
                // Changes were lost: no listing can be trusted any more.
                while (!m_listings.empty())
                    forget(m_listings.begin());
                continue;
            }
            const auto slot = std::find_if(m_listings.begin(), m_listings.end(),
                [&](const auto &kept) { return kept->wd == event.wd; });
            if (slot == m_listings.end())
                continue;
            Listing &listing = **slot;
            if (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_UNMOUNT)) {
                if (event.mask & IN_IGNORED)
                    listing.wd = -1;
                forget(slot);
                continue;
            }
            if (!listing.complete) {
                listing.changed = true;
                continue;
            }
            if (event.len == 0)
                continue;
            const QByteArrayView name(static_cast<const char *>(event.name));
            if (event.mask & (IN_CREATE | IN_MOVED_TO))
                listing.add(name);
            else if (event.mask & (IN_DELETE | IN_MOVED_FROM))
                listing.remove(name);
        }
    }
}
