#pragma once

#include "contact_index.h"
#include "folded_run.h"

#include <QStringList>
#include <memory>
#include <vector>

class FileSystem;
class FolderWatch;

// The contacts of Data kept current for a service that runs a while. The kernel tells of every
// change in Data (FolderWatch), and that news is taken at each call before it is answered: it is
// queued before the writer's write or rename returns, so whatever was written before the call is
// in it, and the call reads again the files of the entries named and nothing else. Where it
// cannot tell (no watch could be had, the kernel dropped news, Data was deleted or made anew),
// every file's status is looked at, as a separate process must, and a new watch is started first.
//
// The news is taken at calls only, not from the event loop while idle: between calls the service
// then does nothing at all while Data changes, and the kernel's queue (16,384 events, a few
// thousand entries saved) overflowing in a long idle minute costs one look at every status, the
// cost of each call without a watch.
class CurrentContacts
{
public:
    // Reads Data through `files`, which must outlive it.
    explicit CurrentContacts(FileSystem &files);
    ~CurrentContacts();
    CurrentContacts(const CurrentContacts &) = delete;
    CurrentContacts &operator=(const CurrentContacts &) = delete;

    // Brings the contacts up to date with Data; false when the master list cannot be read.
    bool refreshed();
    // Whether they were brought up to date once.
    bool isLoaded() const { return m_loaded; }

    const ContactIndex &index() const { return m_index; }

    // The positions in index().contacts() of those matching the folded `words`, as
    // matchingContacts gives them.
    std::vector<qsizetype> matching(const QStringList &words);

private:
    void takeNews();

    FileSystem &m_files;
    ContactIndex m_index;
    std::unique_ptr<FolderWatch> m_watch;
    bool m_loaded = false;
    FoldedRun m_run;
    // The index's generation the run was made from.
    quint64 m_runGeneration = 0;
};
