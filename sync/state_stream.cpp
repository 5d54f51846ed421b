/*
 * Encodes and decodes the state file: a header, then one record after another with no separators,
 * so fields must be read in exactly the order they were written. The version that readHeader
 * yields has to be passed on to readRecord and readText, since it decides how texts are laid out
 * and whether a status follows. Writing knows only StateVersion. Short input shows in the stream's
 * status, not in a return value of the record readers.
 */
#include "state_stream.h"

#include "byte_text.h"
#include "sync_state.h"

#include <QtEndian>

namespace {

void writeStatus(QDataStream &out, const std::optional<EntryFileStatus> &status)
{
    out << quint8(status.has_value());
    if (status)
        out << status->size << status->modified << status->changed << status->inode;
}

bool hasSurrogates(const QString &text)
{
    for (const QChar unit : text) {
        if (unit.isSurrogate())
            return true;
    }
    return false;
}

// A text of the third version. Storage's codec gives every text back but one holding lone
// surrogates of its own, or escapes of bytes that together spell a character: those keep their
// units.
void writeText(QDataStream &out, const QString &text)
{
    if (text.isNull()) {
        // Keeps null apart from empty, which is written as length 0.
        out << StateStream::NullText;
        return;
    }
    const QByteArray bytes = bytesFromText(text);
    // Only a text with surrogates pays for decoding its bytes again to compare.
    if (!hasSurrogates(text) || textFromBytes(bytes) == text) {
        out << quint32(bytes.size());
        out.writeRawData(bytes.constData(), int(bytes.size()));
        return;
    }
    // A lone surrogate that does not survive is one unit, so 0x80000002 and then two bytes.
    out << (StateStream::InUnits | quint32(text.size() * 2));
    for (const QChar unit : text)
        out << quint16(unit.unicode());
}

} // namespace

QString StateStream::readText(QDataStream &in, quint32 version)
{
    if (version < StateStream::FirstInUtf8) {
        QString text;
        in >> text;
        return text;
    }
    quint32 size = 0;
    in >> size;
    // Tested before the mask below: NullText has the InUnits bit set too.
    if (size == StateStream::NullText || in.status() != QDataStream::Ok)
        return QString();
    const bool inUnits = (size & StateStream::InUnits) != 0;
    size &= ~StateStream::InUnits;
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    if (in.readRawData(bytes.data(), int(size)) != int(size)) {
        in.setStatus(QDataStream::ReadPastEnd);
        return QString();
    }
    return StateStream::textOf(bytes, inUnits);
}

QString StateStream::textOf(QByteArrayView bytes, bool inUnits)
{
    if (!inUnits)
        return textFromBytes(bytes);
    QString text(bytes.size() / 2, Qt::Uninitialized);
    qFromBigEndian<char16_t>(bytes.data(), text.size(), text.data());
    return text;
}

bool StateStream::readHeader(QDataStream &in, quint32 &version, QString &syncToken, qint64 &count)
{
    quint32 magic = 0;
    in >> magic >> version >> syncToken >> count;
    // The fields are judged only after all four are read, so the out parameters may be changed
    // even when this is false.
    return in.status() == QDataStream::Ok && magic == Magic && version >= FirstVersion
        && version <= StateVersion && count >= 0;
}

void StateStream::writeHeader(QDataStream &out, const QString &syncToken, qint64 count)
{
    out << Magic << StateVersion << syncToken << count;
}

void StateStream::readRecord(QDataStream &in, quint32 version, SyncedContact &contact)
{
    contact.href = readText(in, version);
    in >> contact.etag;
    contact.uid = readText(in, version);
    contact.name = readText(in, version);
    for (QString &field : contact.entry.fields)
        field = readText(in, version);
    // Records of version 1 end with the fields; reading on would eat into the next record.
    if (version >= 2)
        readStatus(in, contact.file);
}

void StateStream::writeRecord(QDataStream &out, const SyncedContact &contact)
{
    writeText(out, contact.href);
    out << contact.etag;
    writeText(out, contact.uid);
    writeText(out, contact.name);
    for (const QString &field : contact.entry.fields)
        writeText(out, field);
    writeStatus(out, contact.file);
}

void StateStream::readStatus(QDataStream &in, std::optional<EntryFileStatus> &status)
{
    quint8 known = 0;
    in >> known;
    // Leaves `status` as the caller passed it, so it should come in empty.
    if (known == 0)
        return;
    EntryFileStatus read;
    in >> read.size >> read.modified >> read.changed >> read.inode;
    status = read;
}
