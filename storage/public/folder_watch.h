#pragma once

#include "entry_file.h"

#include <QList>
#include <memory>

class Descriptor;
class FileSystem;

// The kernel's news of changes in Data: an entry file or the master list written, moved in or out,
// or deleted, by this program or any other. Taking the news reads only the kernel's queue, never
// Data itself, so a program that waits for it opens and looks at no file of Data between changes.
class FolderWatch
{
public:
    // Watches Data as it is now (its name matched ignoring letter case, as every path's is).
    explicit FolderWatch(FileSystem &files);
    ~FolderWatch();
    FolderWatch(const FolderWatch &) = delete;
    FolderWatch &operator=(const FolderWatch &) = delete;

    // False when Data is not there or the kernel will not watch it.
    bool isWatching() const;
    // Readable while news waits to be taken: for the caller's event loop.
    int descriptor() const;
    // Whether the folder watched is still the one Data names, by one look at Data's status. A
    // Data deleted while a file in it is held open (by any process) is told of only once the last
    // one is let go; made again meanwhile, it is another folder, of which nothing is told.
    bool watchesData() const;

    struct Changes
    {
        // The entries whose files changed, each once, by their files' names without ".dat".
        QList<EntryName> entries;
        bool masterList = false;
        // The kernel dropped news: anything in Data may have changed.
        bool lost = false;
        // Data itself was deleted or moved away: nothing more will be told.
        bool folderGone = false;

        bool any() const { return !entries.isEmpty() || masterList || lost || folderGone; }
    };
    // The news since the last call; none when nothing changed.
    Changes take();

private:
    FileSystem &m_files;
    std::unique_ptr<Descriptor> m_inotify;
    int m_watch = -1;
    // The device and inode of the folder watched.
    quint64 m_device = 0;
    quint64 m_inode = 0;
};
