#include "state_stream.h"

#include "sync_state.h"

namespace {

void writeStatus(QDataStream &out, const std::optional<EntryFileStatus> &status)
{
    out << quint8(status.has_value());
    if (status)
        out << status->size << status->modified << status->changed << status->inode;
}

} // namespace

bool StateStream::readHeader(QDataStream &in, quint32 &version, QString &syncToken, qint64 &count)
{
    quint32 magic = 0;
    in >> magic >> version >> syncToken >> count;
    return in.status() == QDataStream::Ok && magic == Magic && version >= FirstVersion
        && version <= StateVersion && count >= 0;
}

void StateStream::writeHeader(QDataStream &out, const QString &syncToken, qint64 count)
{
    out << Magic << StateVersion << syncToken << count;
}

void StateStream::readRecord(QDataStream &in, quint32 version, SyncedContact &contact)
{
    in >> contact.href >> contact.etag >> contact.uid >> contact.name;
    for (QString &field : contact.entry.fields)
        in >> field;
    if (version >= 2)
        readStatus(in, contact.file);
}

void StateStream::writeRecord(QDataStream &out, const SyncedContact &contact)
{
    out << contact.href << contact.etag << contact.uid << contact.name;
    for (const QString &field : contact.entry.fields)
        out << field;
    writeStatus(out, contact.file);
}

void StateStream::readStatus(QDataStream &in, std::optional<EntryFileStatus> &status)
{
    quint8 known = 0;
    in >> known;
    if (known == 0)
        return;
    EntryFileStatus read;
    in >> read.size >> read.modified >> read.changed >> read.inode;
    status = read;
}
