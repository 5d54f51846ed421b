#pragma once

#include "entry_file_status.h"

#include <QDataStream>
#include <QString>
#include <optional>

struct SyncedContact;

// The state file's stream: its header and its records, shared by what reads it whole and what
// indexes it.
namespace StateStream {

constexpr quint32 Magic = 0x54565353; // "TVSS"
// The state's versions. 1: the contacts; 2: and the status of each entry file; 3: their texts in
// UTF-8 (as storage encodes text) rather than in UTF-16, a third less at 100,000 contacts.
constexpr quint32 FirstVersion = 1;
constexpr quint32 StateVersion = 3;
constexpr quint32 FirstInUtf8 = 3;
// The stream's own format, fixed so that a newer Qt writes and reads the files as this one did.
// Strings, byte arrays and integers are the same in every version since Qt 6.0 (and long before),
// which the first state files were written with.
constexpr QDataStream::Version Version = QDataStream::Qt_6_0;
// In the third version, a text's length in bytes with this bit set says that its UTF-16 units
// follow, big-endian, as the earlier versions hold every text: one that UTF-8 would not give back
// unit for unit. A length of all ones is a null text, as in a QDataStream.
constexpr quint32 InUnits = 0x80000000;
constexpr quint32 NullText = 0xffffffff;

// False when the stream is no state file this version reads.
bool readHeader(QDataStream &in, quint32 &version, QString &syncToken, qint64 &count);
void writeHeader(QDataStream &out, const QString &syncToken, qint64 count);
void readRecord(QDataStream &in, quint32 version, SyncedContact &contact);
void writeRecord(QDataStream &out, const SyncedContact &contact);
void readStatus(QDataStream &in, std::optional<EntryFileStatus> &status);
// A text of a record of `version`, read from the stream.
QString readText(QDataStream &in, quint32 version);
// A text of a record of the third version, as its bytes hold it.
QString textOf(QByteArrayView bytes, bool inUnits);

} // namespace StateStream
