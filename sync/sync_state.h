#pragma once

#include "entry_file.h"
#include "entry_file_status.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

class FileSystem;
class PulledCards;
class StateRecords;

// What both sides agreed on for one contact at the end of the last sync.
struct SyncedContact
{
    QString href; // the card's path on the server, decoded
    QByteArray etag; // empty when the server gave none: the card is fetched at the next sync
    QString uid;
    EntryName name;
    Entry entry;
    // The entry file as it was when it held `fields`: a later sync that finds it so need not
    // read it. None when it is not known (the sync wrote the file, or its change had not
    // settled): the file is read.
    std::optional<EntryFileStatus> file = std::nullopt;

    bool operator==(const SyncedContact &other) const;
};

// One Data folder's sync with one address book: the contacts as last agreed, the collection's
// sync token, and how the last successful sync reached the server, so that a bare
// `tovrin-cards sync` (a timer's) goes the same way. Kept below $XDG_STATE_HOME/tovrin/ (by
// default ~/.local/state/tovrin/), never inside Data: one file per pair of folder and address
// book, and one per folder naming the last address book. Every file is replaced atomically. No
// password is ever among them: only the command that prints one.
class SyncState
{
public:
    // The folder of the state files.
    static QString folder();
    // Makes the folder of the state files where it is missing; false when it cannot be.
    static bool makeFolder(FileSystem &files);

    struct Settings
    {
        QString url; // the address book
        QString user;
        QString caFile;
        QString passwordCommand;
        bool syncCollection = true; // the book offers the sync-collection REPORT
    };
    // The settings of the last successful sync of the working folder's Data, if any.
    static std::optional<Settings> lastSettings(FileSystem &files);
    // False when the file cannot be written.
    static bool saveSettings(FileSystem &files, const Settings &settings);

    // The state of the working folder's Data with the address book at `url`; empty when there
    // has been no sync, or when the file cannot be read (a newer format): the next sync is then
    // a first one, which loses nothing. A file of the first format, which kept no entry file's
    // status, loads with none: every entry is read once.
    static SyncState load(FileSystem &files, const QString &url);
    // The same file indexed, its records decoded only where asked for.
    static StateRecords loadRecords(FileSystem &files, const QString &url);
    // The same file read, not yet indexed (StateRecords::index).
    static StateRecords readRecords(FileSystem &files, const QString &url);
    bool save(FileSystem &files, const QString &url) const;
    // Whether the two hold the same token and records in the same order: the file of one is
    // the file of the other.
    bool operator==(const SyncState &other) const = default;

    // A lock file of the working folder's Data, held while a sync of it runs.
    static QString lockPath();

    QString syncToken;
    QList<SyncedContact> contacts;
    // Records of a loaded state that are written as its file holds them, before `contacts`: a
    // contact in step keeps its record byte for byte (one of an earlier version is written anew).
    const StateRecords *carriedFrom = nullptr;
    QList<qsizetype> carried = {};
    // Carried records whose entry files have a status now where they had none: written anew
    // with it.
    QHash<qsizetype, EntryFileStatus> settled = {};
    // The records of the cards a first sync pulled as they came, written after `carried`.
    PulledCards *pulled = nullptr;
};
