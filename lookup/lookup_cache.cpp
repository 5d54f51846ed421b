#include "lookup_cache.h"

#include "byte_text.h"
#include "export_file.h"
#include "input_file.h"
#include "own_folders.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QIODevice>
#include <QtEndian>
#include <zlib.h>

namespace {

// Changed whenever what is kept changes: a file of another layout is no cache.
const QByteArray Magic = QByteArrayLiteral("tovrin lookup cache 1\n");
constexpr int ChecksumSize = 4;

// zlib's CRC-32 checks ten megabytes in a few milliseconds, where a cryptographic hash would cost
// more than the look-up it spares; it only has to tell a damaged file, not a forged one (the
// folder is the owner's alone).
QByteArray checksumOf(QByteArrayView bytes)
{
    const quint32 sum = quint32(crc32_z(crc32_z(0, nullptr, 0),
        reinterpret_cast<const Bytef *>(bytes.data()), std::size_t(bytes.size())));
    QByteArray out(ChecksumSize, Qt::Uninitialized);
    qToBigEndian(sum, out.data());
    return out;
}

QByteArray readAll(FileSystem &files, const QByteArray &path)
{
    InputFile file(files, path);
    QByteArray bytes;
    for (QByteArrayView piece = file.read(); !piece.isEmpty(); piece = file.read())
        bytes += piece;
    return file.error().isEmpty() ? bytes : QByteArray();
}

void writeVersion(QDataStream &out, const EntryVersion &v)
{
    out << v.device << v.inode << v.size << v.modifiedSeconds << v.modifiedNanoseconds
        << v.changedSeconds << v.changedNanoseconds;
}

EntryVersion readVersion(QDataStream &in)
{
    EntryVersion v;
    in >> v.device >> v.inode >> v.size >> v.modifiedSeconds >> v.modifiedNanoseconds
        >> v.changedSeconds >> v.changedNanoseconds;
    return v;
}

void writeKnown(QDataStream &out, const QByteArray &key, const ContactIndex::Known &known)
{
    out << key;
    writeVersion(out, *known.version);
    for (const QString &field : known.contact.entry.fields)
        out << bytesFromText(field);
    out << known.contact.folded;
}

std::optional<std::pair<QByteArray, ContactIndex::Known>> readKnown(QDataStream &in)
{
    QByteArray key;
    in >> key;
    ContactIndex::Known known;
    known.version = readVersion(in);
    for (QString &field : known.contact.entry.fields) {
        QByteArray bytes;
        in >> bytes;
        field = textFromBytes(bytes);
    }
    in >> known.contact.folded;
    known.contact.name = textFromBytes(key);
    if (in.status() != QDataStream::Ok)
        return std::nullopt;
    return std::pair { key, std::move(known) };
}

} // namespace

namespace LookupCache {

QByteArray pathFor(const QByteArray &folder)
{
    QByteArray base = qgetenv("XDG_CACHE_HOME");
    // The base directory specification ignores a relative path.
    if (!base.startsWith('/')) {
        const QByteArray home = qgetenv("HOME");
        if (!home.startsWith('/'))
            return QByteArray();
        base = home + "/.cache";
    }
    const QByteArray id = QCryptographicHash::hash(folder, QCryptographicHash::Sha256).toHex();
    return base + "/tovrin/lookup-" + id.first(32) + ".cache";
}

QHash<QByteArray, ContactIndex::Known> read(
    FileSystem &files, const QByteArray &path, const QByteArray &folder)
{
    const QByteArray bytes = readAll(files, path);
    if (bytes.size() < Magic.size() + ChecksumSize || !bytes.startsWith(Magic)
        || checksumOf(QByteArrayView(bytes).chopped(ChecksumSize)) != bytes.right(ChecksumSize))
        return {};
    QDataStream in(QByteArrayView(bytes).sliced(Magic.size()).chopped(ChecksumSize).toByteArray());
    in.setVersion(QDataStream::Qt_6_0);
    QByteArray keptFolder;
    quint64 count = 0;
    in >> keptFolder >> count;
    if (in.status() != QDataStream::Ok || keptFolder != folder)
        return {};
    QHash<QByteArray, ContactIndex::Known> known;
    for (quint64 i = 0; i < count; ++i) {
        auto one = readKnown(in);
        if (!one)
            return {};
        known.insert(one->first, std::move(one->second));
    }
    return in.atEnd() ? known : QHash<QByteArray, ContactIndex::Known>();
}

bool write(FileSystem &files, const QByteArray &path, const QByteArray &folder,
    const QHash<QByteArray, ContactIndex::Known> &known)
{
    if (!makeOwnFolders(files, path.first(path.lastIndexOf('/'))))
        return false;
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    quint64 count = 0;
    for (const ContactIndex::Known &one : known)
        count += one.version ? 1 : 0;
    out << folder << count;
    for (auto it = known.begin(); it != known.end(); ++it) {
        if (it->version)
            writeKnown(out, it.key(), *it);
    }
    const QByteArray bytes = Magic + payload;
    return writeExportFile(files, path, bytes + checksumOf(bytes)).isEmpty();
}

} // namespace LookupCache
