#pragma once

#include "descriptor.h"

#include <QByteArray>
#include <QString>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// What this process knows of the names in the folders it has looked through, so that a name can
// be matched ignoring letter case without reading a folder of a hundred thousand entries again.
// The kernel reports every change to a watched folder (inotify), so a listing stays true without
// looking through the folder again. Where the kernel cannot watch, or may miss changes (network
// and user-space file systems), no listing is kept and every lookup looks through the folder.
class FolderListings
{
public:
    explicit FolderListings(const SystemCalls &calls);
    // Waits for a listing still being made and closes the kernel's watches.
    ~FolderListings();
    FolderListings(const FolderListings &) = delete;
    FolderListings &operator=(const FolderListings &) = delete;

    // The entry of the native folder `folder` ("" for the working folder) whose name is the same
    // file name as `part`, the first of them in byte order; none when there is no such entry or
    // the folder cannot be read, and then `failed` is set when the folder could not be read.
    std::optional<QByteArray> entryIgnoringCase(
        const QByteArray &folder, const QString &part, bool &failed);

    // The names of the writers' temporary files (".tovrin-XXXXXX") and batches' lock files
    // (".tovrin-batch-XXXXXX") in `folder`; none when the folder cannot be read.
    std::optional<std::vector<QByteArray>> temporariesIn(const QByteArray &folder);

    // Starts making the listing of `folder` on a thread of its own, so that the first lookup
    // there finds it made, or waits only for the rest of it.
    void prepare(const QByteArray &folder);

    struct Listing;

private:
    using Slot = std::vector<std::unique_ptr<Listing>>::iterator;

    Listing *find(dev_t dev, ino_t ino);
    Listing *start(int fd);
    void finish(Listing *listing);
    void forget(Slot at);
    void forget(const Listing *listing);
    void drain();
    // In a child made by fork: lets go of the parent's queue and listings, without touching them.
    void leaveParentsWatches();
    void makeListing(const QByteArray &folder);
    // Reads every name in `folder`, handing each to `take` and making a listing of the folder
    // on the way where it can be kept; false when the folder cannot be read to its end.
    template <typename Take> bool readFolder(const QByteArray &folder, Take take);

    // The listings belong to the thread that looks names up and to the one making a listing in
    // the background; the mutex guards everything below it.
    const SystemCalls &m_calls;
    std::mutex m_mutex;
    std::condition_variable m_made;
    Descriptor m_inotify;
    // The process that made m_inotify: a child made by fork shares its queue of changes with its
    // parent, so whichever reads a change first takes it from the other.
    pid_t m_owner = 0;
    bool m_unavailable = false;
    std::vector<std::unique_ptr<Listing>> m_listings;
    std::thread m_maker;
    bool m_making = false;
};
