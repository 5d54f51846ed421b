#pragma once

#include "book_operations.h"
#include "dav_transport.h"
#include "entry_batch.h"
#include "file_system.h"
#include "master_list.h"
#include "sync_plan.h"
#include "sync_state.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QUrl>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ProcessLock;
class PulledCards;

struct SyncOptions
{
    QString url; // empty: the last successful sync's
    QString user;
    QString passwordCommand;
    QString caFile;
    bool dryRun = false;
    bool allowEmptied = false;
    // Each request's time for its whole answer, more only while bytes keep coming.
    int timeoutSeconds = 60;
};

// How a run reaches the world: the transport for a login (the Qt Network client, which trusts
// the authorities of `caFile` too), and the streams its lines go to. A test gives a transport
// that answers from recorded replies and streams it reads back.
struct SyncWiring
{
    struct Login
    {
        QString user;
        QString password;
        QString caFile;
        int timeoutSeconds = 60;
    };
    // Null, with `failure` said, when the transport cannot be made.
    using MakeTransport
        = std::function<std::unique_ptr<DavTransport>(const Login &login, QString &failure)>;
    MakeTransport transport;
    std::FILE *out = stdout;
    std::FILE *err = stderr;
    // Told on the thread that reads Data, just before it does so: a test holds the reading there
    // to see what the server is asked meanwhile.
    std::function<void()> readingData = {};
};

// The wiring of the command: Qt Network and the standard streams.
SyncWiring networkWiring();

// One two-way sync of Data with a CardDAV address book.
class SyncRun
{
public:
    SyncRun(
        FileSystem &files, const SyncOptions &options, const SyncWiring &wiring = networkWiring());
    ~SyncRun();

    // 0 when both sides are in step, 1 when something failed, 2 when the address book must be
    // named (several were found, or no URL was given and none is known).
    int run();

    // Why no sync can run in the working folder (no Data, no folder for the state), if none can.
    static std::optional<QString> folderProblem(FileSystem &files);

private:
    // Each of these gives the exit status when the run ends there.
    std::optional<int> waitForTheFolder(ProcessLock &lock);
    std::optional<int> takeLastSettings();
    std::optional<int> checkAddress(QUrl &url);
    std::optional<int> reachServer(const QUrl &url);
    std::optional<int> findBook(const QUrl &url, QUrl &book);
    // Remembers the book and the login at once, so that a bare sync after this one was killed
    // goes the same way.
    bool saveSettings(const QString &key);

    int syncWith(const QUrl &book);
    // Data's entries as a sync finds them.
    struct Here
    {
        // By record of the state: whether the entry of its name is in a file found as it was
        // when both sides agreed, not read.
        std::vector<bool> asAgreed;
        QList<LocalContact> read; // the other entries, read
        // By record: the status now of a file the last sync wrote itself, which had none it could
        // trust then, found holding what was agreed.
        QHash<qsizetype, EntryFileStatus> settled;
        bool stateLost = false; // the state's file could not be read: there is none
    };
    // Indexes the state and reads Data, while the server lists its changes; none when the
    // master list cannot be loaded.
    std::optional<Here> lookHere(StateRecords &was);
    bool loadList();
    void readHere(const StateRecords &was, Here &here);
    // The records whose contacts are as agreed on both sides: the entry file as it was, the card
    // with the agreed ETag, neither read.
    static std::vector<bool> unchangedOnBothSides(
        const StateRecords &was, const std::vector<bool> &asAgreedHere, const BookListing &listed);
    bool readThere(BookListing listing, const StateRecords &was, const std::vector<bool> &inStep,
        QList<RemoteContact> &there);
    bool refusesEmptying(const SyncPlan &plan);
    void execute(SyncPlan &plan, const StateRecords &was, SyncState &now);
    // What becomes of an action's contact in the state.
    enum class Agreed { Now, AsBefore, No };
    Agreed apply(SyncAction &action, SyncedContact &record, QList<EntryName> &deleteHere);
    Agreed deleteThere(const SyncAction &action, SyncedContact &record);
    Agreed write(SyncAction &action, SyncedContact &record, QList<EntryName> &deleteHere);
    // Fetches the server's cards that pushes patch, where the listing did not fetch them.
    void fetchCardsToPatch(const SyncPlan &plan);
    bool push(SyncAction &action, SyncedContact &record);
    bool writeHere(const SyncAction &action);
    // Adds the entry to the batch of writes: whether it was added, and why it or the master list's
    // save after it failed.
    struct Written
    {
        bool written = false;
        QString failure;
    };
    Written addWrite(const Entry &entry);
    // A first sync into an empty Data (sync/pulls_as_fetched.cpp): each card's entry written as
    // its card comes, so that only a batch of cards is held at a time. False for a card the plan
    // must take: one of a name another card has.
    bool pullAsFetched(const RemoteContact &card);
    // Takes the entry of a card pulled so back out: another card of its name came.
    void withdrawPull(qsizetype index);
    // When the fetch stops part-way, the entries written so far stay: put in place, listed and
    // said. The state stays as it was, and the next sync meets them as entries and their cards.
    void keepPulledSoFar();
    // The cards withdrawn go to the plan with the others of their name.
    void takeBackWithdrawn(QList<RemoteContact> &there);
    // Says what became of the cards pulled as they came whose hrefs come before `href` (all of
    // them for none), in the order of their hrefs, among the plan's actions on the cards.
    void sayPulledBefore(const QString &href, int &done);
    // Puts the entries written so far in place and saves the master list that names them.
    void placeWrites();
    void deleteHereNow(const QList<EntryName> &names);
    // The card of a deletion the server refused because it changed there: pulled instead.
    Agreed pullInstead(const SyncAction &action, SyncedContact &record);
    // Says which cards were listed but not read: each a failure, so the token stays before them.
    void reportUnread();
    // Says what was done, saves the state and gives the exit status.
    int conclude(const StateRecords &was, SyncState &now, const QString &key);
    void fail(const EntryName &name, const QString &message);
    void say(const QString &verb, const EntryName &name);
    void error(const QString &text);

    FileSystem &m_files;
    SyncOptions m_options;
    SyncWiring m_wiring;
    std::unique_ptr<DavTransport> m_transport;
    std::unique_ptr<BookOperations> m_book;
    MasterList m_list;
    // The server's own cards where a push may need them, by path.
    QHash<QString, QByteArray> m_cards;
    QHash<QString, int> m_counts;
    bool m_syncCollection = true; // the book offers sync-collection
    // Cards listed but not read, by path, with why: while there are any, no card is made for an
    // entry new here, which may be one of them.
    QMap<QString, QString> m_unread;
    // The cards a push would patch that the server did not give, by path, with why.
    QMap<QString, QString> m_unpatchable;
    bool m_madeThere = false; // a card was made on the server
    bool m_failed = false;
    bool m_stopped = false; // the server cannot be reached: nothing more is asked of it
    bool m_listChanged = false; // an entry was written: the master list is saved at the end
    // Entries pulled, written under temporary names until placed together: one sync of the file
    // system for the batch instead of two per entry.
    std::unique_ptr<EntryBatch> m_batch;
    bool m_unplaced = false; // a batch could not be put in place
    // The cards of a first sync into an empty Data, pulled as they came; none for another sync.
    std::unique_ptr<PulledCards> m_pulled;
    qsizetype m_pulledSaid = 0; // how many of them sayPulledBefore has gone past
    QList<RemoteContact> m_withdrawn;
    QSet<QString> m_namesOfSeveral; // case-folded names that several cards have
};
