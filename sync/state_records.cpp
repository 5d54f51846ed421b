#include "state_records.h"

#include "state_folder.h"
#include "state_stream.h"
#include "sync_state.h"

#include <QDataStream>
#include <QIODevice>

namespace {

// A string of the stream, passed over: a record's fields need no decoding to be indexed.
void skipString(QDataStream &in)
{
    quint32 length = 0;
    in >> length;
    if (length != 0xffffffff && in.skipRawData(int(length)) != int(length))
        in.setStatus(QDataStream::ReadPastEnd);
}

// The part of a record after its href and ETag, indexed: its fields decoded only as far as its
// name.
void indexRest(QDataStream &in, quint32 version, StateRecords::Record &record)
{
    skipString(in); // the uid
    in >> record.name;
    Entry named;
    in >> named[EntryField::FirstName] >> named[EntryField::LastName];
    for (int field = 2; field < EntryFieldCount; ++field)
        skipString(in);
    record.namedByFields = named.name() == record.name;
    if (version >= 2)
        StateStream::readStatus(in, record.file);
}

} // namespace

StateRecords StateRecords::load(FileSystem &files, const QString &path)
{
    StateRecords state;
    const std::optional<QByteArray> bytes = StateFolder::contents(files, path);
    if (!bytes)
        return state;
    state.m_file = *bytes;
    QDataStream in(state.m_file);
    in.setVersion(StateStream::Version);
    qint64 count = 0;
    if (!StateStream::readHeader(in, state.m_version, state.syncToken, count))
        return StateRecords();
    // A record takes at least four bytes a string: a count the file cannot hold reserves nothing
    // more.
    state.records.reserve(qMin(count, qint64(state.m_file.size() / (4 * 15))));
    for (qint64 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        Record record;
        record.at = qsizetype(in.device()->pos());
        in >> record.href >> record.etag;
        indexRest(in, state.m_version, record);
        record.size = qsizetype(in.device()->pos()) - record.at;
        state.records.append(record);
    }
    if (in.status() != QDataStream::Ok)
        return StateRecords();
    state.m_current = state.m_version == StateStream::StateVersion;
    return state;
}

SyncedContact StateRecords::contact(qsizetype index) const
{
    const QByteArray bytes
        = QByteArray::fromRawData(m_file.constData() + records[index].at, records[index].size);
    QDataStream in(bytes);
    in.setVersion(StateStream::Version);
    SyncedContact contact;
    StateStream::readRecord(in, m_version, contact);
    return contact;
}

QByteArrayView StateRecords::bytes(qsizetype index) const
{
    return QByteArrayView(m_file).sliced(records[index].at, records[index].size);
}
