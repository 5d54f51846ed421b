#pragma once

#include "dav_client.h"
#include "entry_batch.h"
#include "file_system.h"
#include "master_list.h"
#include "sync_plan.h"
#include "sync_state.h"

#include <QHash>
#include <QString>
#include <QUrl>
#include <memory>

struct SyncOptions
{
    QString url; // empty: the last successful sync's
    QString user;
    QString passwordCommand;
    QString caFile;
    bool dryRun = false;
    bool allowEmptied = false;
};

// One two-way sync of Data with a CardDAV address book.
class SyncRun
{
public:
    SyncRun(FileSystem &files, const SyncOptions &options);
    ~SyncRun();

    // 0 when both sides are in step, 1 when something failed, 2 when the address book must be
    // named (several were found, or no URL was given and none is known).
    int run();

private:
    int syncWith(const QUrl &book);
    // The cards on the server as of now, with their fields: those whose ETag is the agreed one
    // are not fetched again. False when the listing failed.
    // `changes` is the answer to the sync-collection REPORT from `was`'s token.
    bool listThere(const QUrl &book, const SyncState &was, const DavReply &changes,
        SyncState &state, QList<RemoteContact> &there);
    // Fetches `paths` in batches and hands every card over.
    bool fetch(const QUrl &book, const QStringList &paths,
        const std::function<void(
            const QString &path, const QByteArray &etag, const QByteArray &card)> &take);
    QList<LocalContact> readHere();
    void execute(const QUrl &book, SyncPlan &plan, const SyncState &was, SyncState &now);
    bool push(const QUrl &book, SyncAction &action, SyncedContact &record);
    bool writeHere(const SyncAction &action);
    // Puts the entries written so far in place and saves the master list that names them.
    void placeWrites();
    void fail(const EntryName &name, const QString &message);
    void say(const QString &verb, const EntryName &name);
    QUrl urlOf(const QUrl &book, const QString &path) const;

    FileSystem &m_files;
    SyncOptions m_options;
    std::unique_ptr<DavClient> m_client;
    MasterList m_list;
    // The server's own cards where a push may need them, by path.
    QHash<QString, QByteArray> m_cards;
    QHash<QString, int> m_counts;
    bool m_failed = false;
    bool m_stopped = false; // the server cannot be reached: nothing more is asked of it
    bool m_listChanged = false; // an entry was written: the master list is saved at the end
    // Entries pulled, written under temporary names until placed together: one sync of the file
    // system for the batch instead of two per entry.
    std::unique_ptr<EntryBatch> m_batch;
    bool m_unplaced = false; // a batch could not be put in place
};
