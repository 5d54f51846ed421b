#pragma once

#include "folder_watch.h"
#include "observed_transport.h"
#include "stop_signals.h"
#include "sync_run.h"
#include "sync_state.h"
#include "watch_backoff.h"

#include <QString>
#include <chrono>
#include <memory>
#include <optional>

class QEventLoop;
class QSocketNotifier;
class QTimer;

// `tovrin-cards sync --watch`: keeps Data and the address book in step until told to stop. A
// change in Data is sent half a second after the kernel tells of it; each interval one cheap
// question asks the book whether anything changed there, and a sync runs only when it did. Each
// sync is a whole `SyncRun`, which holds the folder's sync lock only while it runs. Between them
// nothing runs: no timer but the next question's, no look at Data until the kernel tells of a
// change.
class SyncWatch
{
public:
    static constexpr int DefaultIntervalSeconds = 60;
    static constexpr int LeastIntervalSeconds = 5;
    // Changes are gathered this long after the first of them, then sent together.
    static constexpr std::chrono::milliseconds Gathering = std::chrono::milliseconds(500);

    // Takes SIGTERM and SIGINT at once: made before any thread starts.
    SyncWatch(FileSystem &files, const SyncOptions &options, int intervalSeconds,
        const SyncWiring &wiring = networkWiring());
    ~SyncWatch();

    // 0 when stopped by SIGTERM or SIGINT (after the sync in progress, its state saved); 1 when
    // it cannot start (no Data, another watcher of this folder) or Data went away; 2 when the
    // address book must be named.
    int run();

private:
    struct Loop;
    void start(Loop &loop);
    void folderChanged();
    // A question or a sync, whichever is due, and then the next one set.
    void attempt();
    // Whether the book's mark of change differs from the one the last sync saw; none when the
    // question failed.
    std::optional<bool> bookChanged(QString &mark);
    int syncOnce();
    void takeOutcome(const ServerAnswers &answers);
    // Adds what the kernel told of since last time to the changes not yet looked at.
    void gatherChanges();
    // Looks at the changes gathered: true when they hold something new to send.
    bool settleChanges();
    void carryOn(int status);
    void error(const QString &text);

    FileSystem &m_files;
    SyncOptions m_options;
    std::chrono::milliseconds m_interval;
    SyncWiring m_wiring;
    StopSignals m_stop;
    std::unique_ptr<FolderWatch> m_watch;
    Loop *m_loop = nullptr;
    WatchBackoff m_backoff;
    std::optional<SyncState::Settings> m_settings; // how the last sync that completed went
    std::unique_ptr<DavTransport> m_question; // kept while it is answered
    ServerAnswers m_questionAnswers;
    QString m_mark; // the book's mark the last sync began from; empty when not known
    FolderWatch::Changes m_changes; // told of, not yet looked at
    bool m_unsent = false; // Data holds changes not yet on the server
    bool m_ending = false;
    int m_status = 0;
};
