#pragma once

#include "entry_file.h"
#include "entry_file_status.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <optional>

struct SyncedContact;
class FileSystem;

// A state file as it was read: its bytes, and where each record starts with the few fields a sync
// looks at for every contact. The rest of a record (its uid and its eleven fields) is decoded only
// for the contacts a sync plans: most are in step, and their records are written back as read.
class StateRecords
{
public:
    struct Record
    {
        qsizetype at = 0; // where its bytes start in the file
        qsizetype size = 0;
        QString href;
        EntryName name;
        QByteArray etag;
        std::optional<EntryFileStatus> file;
        bool namedByFields = false; // its fields give its name
    };

    // Empty when there is no file or it cannot be read; see SyncState::load.
    static StateRecords load(FileSystem &files, const QString &path);

    SyncedContact contact(qsizetype index) const;
    QByteArrayView bytes(qsizetype index) const;
    // Whether the records are those of a file of the current version, whose bytes can be written
    // back as they are.
    bool current() const { return m_current; }

    QString syncToken;
    QList<Record> records;

private:
    QByteArray m_file;
    quint32 m_version = 0;
    bool m_current = false;
};
