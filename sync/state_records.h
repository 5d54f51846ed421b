#pragma once

#include "entry_file.h"
#include "entry_file_status.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <optional>
#include <vector>

struct SyncedContact;
class FileSystem;

// A state file as it was read: its bytes, and where each record starts with its entry file's
// status. The rest of a record (its href, ETag and name, its uid and eleven fields) stays in the
// file's bytes, read only where asked: most contacts are in step, and their records are written
// back as read. A few lookups find a record by its href or name without a string a record.
class StateRecords
{
public:
    struct Record
    {
        qsizetype at = 0; // where its bytes start in the file
        qint32 size = 0;
        qint32 nameAt = 0; // where its name starts, from `at`
        std::optional<EntryFileStatus> file;
        bool hasEtag = false;
        bool namedByFields = false; // its fields give its name
    };

    // Read and indexed; empty when there is no file or it cannot be read (see SyncState::load).
    static StateRecords load(FileSystem &files, const QString &path);
    // Only read, the sync token taken: `index` makes the records. Apart, so that the server can
    // list the changes since the token while the records are indexed.
    static StateRecords read(FileSystem &files, const QString &path);
    // False when the file's records cannot be read: the state is then empty, as one not there.
    bool index();

    SyncedContact contact(qsizetype index) const;
    QByteArrayView bytes(qsizetype index) const;
    QString href(qsizetype index) const;
    QByteArray etag(qsizetype index) const;
    EntryName name(qsizetype index) const;
    // The record of the card at `href`, or of the entry named exactly `name`; -1 when none.
    qsizetype withHref(const QString &href) const;
    qsizetype withName(const EntryName &name) const;
    // The records whose names are the case-folded `key`.
    QList<qsizetype> withKey(const QString &key) const;
    // Whether the records are those of a file of the current version, whose bytes can be written
    // back as they are; those of an earlier one are written anew.
    bool current() const { return m_current; }
    // The size of the file read.
    qsizetype fileSize() const { return m_file.size(); }

    QString syncToken;
    QList<Record> records;

private:
    // A record's number by the hash of a text of it, in the hash's order.
    struct Hashed
    {
        quint32 hash;
        qint32 index;
        bool operator<(const Hashed &other) const { return hash < other.hash; }
    };
    QString textAt(qsizetype at) const;
    template <typename Same>
    qsizetype find(const std::vector<Hashed> &by, const QString &text, Same same) const;
    void makeLookups();

    QByteArray m_file;
    qsizetype m_recordsAt = 0; // where the first record starts
    qint64 m_count = 0;
    quint32 m_version = 0;
    bool m_current = false;
    std::vector<Hashed> m_byHref, m_byName, m_byKey;
};
