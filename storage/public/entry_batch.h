#pragma once

#include "entry_file.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class FileSystem;

// Many entry files written as one: each is written whole under a temporary name of the batch as
// it is added, and commit() makes them all durable with one sync of the file system, renames them
// into place under the folder's lock and syncs the folder once. A kill at any moment leaves every
// entry file whole (old or new) and at most the batch's temporaries, which no program takes for
// an entry and the next batch removes (see removeLeftTemporaries). For a large import this costs
// little more than writing the files at all: per file, an atomic replace syncs twice.
class EntryBatch
{
public:
    enum class Write {
        Replace, // the entry's file is written whether or not there is one
        OnlyIfAbsent, // left out when a file of the name is there at commit (another writer's)
        OnlyIfStill, // left out unless the file at commit is still as the caller read it
    };

    explicit EntryBatch(FileSystem &files);
    // Removes the temporaries of entries not put in place.
    ~EntryBatch();
    EntryBatch(const EntryBatch &) = delete;
    EntryBatch &operator=(const EntryBatch &) = delete;

    // Writes the entry's file under a temporary name. "Cannot create file <entry path>" when it
    // cannot be made (a refused name, the folder missing or not writable, a read-only file in its
    // place), "Stream write error" when its bytes cannot all be written.
    void add(const Entry &entry, Write how);

    // Writes `bytes` as the entry file of `name`, put in place at commit only where that file then
    // still holds `before`, or, with none, where there is no file: a change made from what was
    // read, which must not write over another writer's save since, and which can put a file back
    // byte for byte. The errors are add's.
    void addIfStill(
        const EntryName &name, const QByteArray &bytes, const std::optional<QByteArray> &before);

    qsizetype size() const;

    struct Placed
    {
        EntryName name;
        // Put in place; false for an OnlyIfAbsent entry whose name has a file of another text
        // (written by another writer since the entry was added), and for an OnlyIfStill one
        // whose file is not as it was read.
        bool placed = false;
        // A file of the name was there: replaced, or (OnlyIfAbsent) found with this very text and
        // kept, as a killed import leaves it.
        bool existed = false;
    };

    // Puts the entries in place, in the order they were added, under the folder's lock: the
    // file system synced, then each renamed over its name (found ignoring letter case), then the
    // folder synced. A failed sync or rename raises "Cannot create file <entry path>" for the
    // first entry not put in place; the entries before it are in place (and returned by
    // placed()), none after it is. The batch is empty afterwards, either way.
    QList<Placed> commit();

    // What the last commit put in place before it failed, or all of it.
    const QList<Placed> &placed() const;

    // Removes the entry files that the last commit made where there was none and that `keep`
    // does not keep, for an import whose master list could not be written: so that no file stays
    // that no list names. Returns how many it removed.
    qsizetype removeCreated(const std::function<bool(const EntryName &)> &keep);

    // Removes the temporaries that writers no longer running left in Data: of batches, and of
    // single files' atomic replaces. One still being written is never touched: its writer holds
    // a lock on it that this takes first.
    static void removeLeftTemporaries(FileSystem &files);

    // A batch's lock file that could not be removed when its batch ended (a failing or read-only
    // disk): its native path and the system's reason. The next writer that takes the folder's
    // lock removes it, as it removes what killed writers left.
    struct LockLeft
    {
        QByteArray path;
        QString reason;
    };
    // The lock files left so by the batches of `files` that have ended since the last time this
    // was asked.
    static QList<LockLeft> takeLocksLeft(FileSystem &files);

private:
    struct State;
    std::unique_ptr<State> m_state;
};
