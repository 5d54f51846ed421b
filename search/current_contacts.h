#pragma once

#include "contact_index.h"
#include "folded_run.h"

#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>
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
// The news is also taken as it comes, from the event loop, a moment after the first of a change:
// what a Save changed is then read, and the matching text made again, before the next call, which
// a mail program makes when the user types, not while the window saves. The call takes what came
// since all the same, so an answer never waits for the event loop to be current.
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
    // Heeds the watch of the moment from the event loop: the news a moment after it comes.
    void followNews();
    void heedNews();

    FileSystem &m_files;
    ContactIndex m_index;
    std::unique_ptr<FolderWatch> m_watch;
    bool m_loaded = false;
    FoldedRun m_run;
    // The index's generation the run was made from.
    quint64 m_runGeneration = 0;
    std::unique_ptr<QSocketNotifier> m_news;
    QTimer m_gathering;
};
