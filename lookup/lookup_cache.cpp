/*
 * Packs what a look-up knew of its contacts into one block of bytes and reads single contacts back
 * out of it. The block holds a header, the folder and collation it is for, fixed-size records, a
 * blob of names, fields and file names, the folded text as UTF-16, and a checksum. A Builder
 * gathers records, blob and folded text side by side; its finish joins them and hands the result
 * to parse, which a file read from disk goes through as well. The accessors rely on that and only
 * add offsets, for an index from 0 to size() - 1.
 */
#include "lookup_cache.h"

#include "byte_text.h"
#include "export_file.h"
#include "input_file.h"
#include "own_folders.h"

#include <QCryptographicHash>
#include <QtEndian>
#include <cstring>
#include <zlib.h>

namespace {

// Changed whenever what is kept changes: a file of another layout is no cache. The numbers are
// the machine's own: the cache never leaves it.
constexpr char Magic[24] = "tovrin lookup cache 2\n";
// The checksum is the last thing in the block and covers everything before it, header included.
constexpr qsizetype ChecksumSize = 4;
// A record's `trusted` for a listed name without a file.
constexpr quint32 Missing = 2;

// Copied to and from the block as raw bytes, so the order and types of the fields are the layout
// itself. Sizes are in bytes, except foldedUnits, which counts UTF-16 units of two bytes.
struct Header
{
    char magic[24];
    quint64 count;
    qint64 listSize;
    quint32 listChecksum;
    quint32 complete;
    quint32 hasFolder;
    // Fills the four 32-bit fields up to 16 bytes, so that folderVersion starts at offset 56, a
    // multiple of 8.
    quint32 unused;
    EntryVersion folderVersion;
    quint64 folderSize;
    quint64 collationSize;
    quint64 blobSize;
    quint64 foldedUnits;
};

// Rounds up to the next multiple of `to`: for 8, 13 becomes 20 / 8 * 8 = 16, and 16 stays 16.
qsizetype aligned(qsizetype at, qsizetype to) { return (at + to - 1) / to * to; }

// Copying the bytes out works at an offset of any alignment, where a cast pointer would not. T has
// to be a type that may be copied byte by byte.
template <typename T> T at(const QByteArray &bytes, qsizetype offset)
{
    T value;
    std::memcpy(&value, bytes.constData() + offset, sizeof(T));
    return value;
}

template <typename T> void append(QByteArray &bytes, const T &value)
{
    bytes.append(reinterpret_cast<const char *>(&value), sizeof(T));
}

QByteArray readAll(FileSystem &files, const QByteArray &path)
{
    InputFile file(files, path);
    QByteArray bytes;
    bytes.reserve(file.size());
    for (QByteArrayView piece = file.read(); !piece.isEmpty(); piece = file.read())
        bytes += piece;
    // An empty piece ends the loop both at the end of the file and on an error, so only this tells
    // a whole file from part of one. The empty result is then too short for parse.
    return file.error().isEmpty() ? bytes : QByteArray();
}

} // namespace

// One contact's fixed-size entry. Its piece of the blob starts at blobStart and holds the name,
// the fields in order and the file name, with nothing between them: each is found by adding up the
// sizes before it. foldedStart and foldedSize count UTF-16 units, and foldedSize leaves out the
// line break.
struct CachedContacts::Record
{
    EntryVersion version;
    quint32 trusted;
    quint32 nameSize;
    quint32 fieldSizes[EntryFieldCount];
    quint32 foldedSize;
    quint32 fileNameSize;
    quint32 unused;
    quint64 blobStart;
    quint64 foldedStart;
};

// The checks go from the outside in: length, magic and checksum come before any size in the header
// is used, and the sections have to fit the block before a record is read.
std::optional<CachedContacts> CachedContacts::parse(
    QByteArray bytes, const QByteArray &folder, const QString &collation)
{
    const qsizetype size = bytes.size();
    if (size < qsizetype(sizeof(Header)) + ChecksumSize)
        return std::nullopt;
    const Header header = at<Header>(bytes, 0);
    if (std::memcmp(header.magic, Magic, sizeof(Magic)) != 0
        || LookupCache::checksumOf(QByteArrayView(bytes).chopped(ChecksumSize))
            != qFromBigEndian<quint32>(bytes.constData() + size - ChecksumSize))
        return std::nullopt;
    const QByteArray keptCollation = collation.toUtf8();
    // The lengths are compared first, as the bytes below are cut out by the lengths of the
    // arguments.
    if (header.folderSize != quint64(folder.size())
        || header.collationSize != quint64(keptCollation.size()))
        return std::nullopt;
    CachedContacts cache;
    qsizetype offset = qsizetype(sizeof(Header));
    if (QByteArrayView(bytes).sliced(offset, folder.size()) != folder
        || QByteArrayView(bytes).sliced(offset + folder.size(), keptCollation.size())
            != keptCollation)
        return std::nullopt;
    cache.m_count = qsizetype(header.count);
    cache.m_records = aligned(offset + folder.size() + keptCollation.size(), 8);
    cache.m_blob = cache.m_records + cache.m_count * qsizetype(sizeof(Record));
    cache.m_folded = aligned(cache.m_blob + qsizetype(header.blobSize), 2);
    cache.m_foldedUnits = qsizetype(header.foldedUnits);
    // No count may exceed the block's size, and the sections must end exactly where the checksum
    // begins: a block with bytes left over is refused too.
    if (header.count > quint64(size) || header.blobSize > quint64(size)
        || header.foldedUnits > quint64(size)
        || cache.m_folded + cache.m_foldedUnits * 2 + ChecksumSize != size)
        return std::nullopt;
    cache.m_list = List { header.listSize, header.listChecksum, header.complete != 0,
        header.hasFolder ? std::optional(header.folderVersion) : std::nullopt };
    // record() reads from m_bytes, so the bytes have to be in place before the loop.
    cache.m_bytes = std::move(bytes);
    // What the records point at is checked once here, so that reading them needs no checks.
    for (qsizetype i = 0; i < cache.m_count; ++i) {
        const Record r = cache.record(i);
        quint64 blobSize = quint64(r.nameSize) + r.fileNameSize;
        for (const quint32 field : r.fieldSizes)
            blobSize += field;
        // The folded text must end before the run does, as its line break follows it. With "ab"
        // and a line break the run has 3 units: start 0 and size 2 pass, size 3 does not.
        if (r.blobStart + blobSize > header.blobSize
            || r.foldedStart + r.foldedSize >= header.foldedUnits)
            return std::nullopt;
    }
    return cache;
}

CachedContacts::Record CachedContacts::record(qsizetype i) const
{
    return at<Record>(m_bytes, m_records + i * qsizetype(sizeof(Record)));
}

std::optional<EntryVersion> CachedContacts::version(qsizetype i) const
{
    const Record r = record(i);
    // An untrusted or missing record holds a default version, which must not be taken for a real
    // one.
    return r.trusted == 1 ? std::optional(r.version) : std::nullopt;
}

QByteArray CachedContacts::fileName(qsizetype i) const
{
    const Record r = record(i);
    qsizetype offset = m_blob + qsizetype(r.blobStart) + r.nameSize;
    for (const quint32 field : r.fieldSizes)
        offset += field;
    return m_bytes.sliced(offset, r.fileNameSize);
}

bool CachedContacts::isMissing(qsizetype i) const { return record(i).trusted == Missing; }

QByteArray CachedContacts::nameBytes(qsizetype i) const
{
    const Record r = record(i);
    return m_bytes.sliced(m_blob + qsizetype(r.blobStart), r.nameSize);
}

// Decodes one contact, walking the blob in the order Builder::add wrote it. The folded text is
// copied, so the contact does not depend on the cache's bytes.
Contact CachedContacts::contact(qsizetype i) const
{
    const Record r = record(i);
    Contact contact;
    qsizetype offset = m_blob + qsizetype(r.blobStart);
    contact.name = textFromBytes(m_bytes.sliced(offset, r.nameSize));
    offset += r.nameSize;
    for (int k = 0; k < EntryFieldCount; ++k) {
        contact.entry.fields[std::size_t(k)]
            = textFromBytes(m_bytes.sliced(offset, r.fieldSizes[k]));
        offset += r.fieldSizes[k];
    }
    contact.folded = foldedText().sliced(qsizetype(r.foldedStart), r.foldedSize).toString();
    return contact;
}

// A view into m_bytes, not a copy: it must not outlive them. The run starts at an even offset, as
// its units are two bytes wide.
QStringView CachedContacts::foldedText() const
{
    return QStringView(
        reinterpret_cast<const char16_t *>(m_bytes.constData() + m_folded), m_foldedUnits);
}

qsizetype CachedContacts::foldedStart(qsizetype i) const
{
    return qsizetype(record(i).foldedStart);
}

qsizetype CachedContacts::foldedSize(qsizetype i) const { return qsizetype(record(i).foldedSize); }

// Sets the record's places anew from what has been gathered so far, so that copy can pass a record
// whose starts belong to another cache. Even an empty folded text adds its line break, which keeps
// it within parse's bound.
void CachedContacts::Builder::addRecord(
    const Record &record, QByteArrayView blob, QStringView folded)
{
    Record r = record;
    r.blobStart = quint64(m_blob.size());
    r.foldedStart = quint64(m_folded.size());
    r.foldedSize = quint32(folded.size());
    append(m_records, r);
    m_blob += blob;
    // No word of a query holds a line break: a match never runs into the next contact.
    m_folded += folded;
    m_folded += u'\n';
    ++m_count;
}

void CachedContacts::Builder::add(
    const Contact &contact, const std::optional<EntryVersion> &version, const QByteArray &fileName)
{
    Record r {};
    r.version = version.value_or(EntryVersion());
    r.trusted = version ? 1 : 0;
    QByteArray blob = bytesFromText(contact.name);
    r.nameSize = quint32(blob.size());
    for (int k = 0; k < EntryFieldCount; ++k) {
        const QByteArray field = bytesFromText(contact.entry.fields[std::size_t(k)]);
        r.fieldSizes[k] = quint32(field.size());
        blob += field;
    }
    r.fileNameSize = quint32(fileName.size());
    blob += fileName;
    addRecord(r, blob, contact.folded);
}

CachedContacts::Builder::Builder(const CachedContacts &like)
{
    // A little more than `like` holds, for contacts that were added or grew: a cache of 6,400,000
    // bytes gives 1,024 + 100,000 = 101,024 spare for each part.
    const qsizetype room = 1024 + like.m_bytes.size() / 64;
    m_records.reserve(like.m_blob - like.m_records + room);
    m_blob.reserve(like.m_folded - like.m_blob + room);
    m_folded.reserve(like.m_foldedUnits + room);
}

void CachedContacts::Builder::addMissing(const EntryName &name)
{
    Record r {};
    r.trusted = Missing;
    const QByteArray blob = bytesFromText(name);
    r.nameSize = quint32(blob.size());
    addRecord(r, blob, QStringView());
}

// Carries the blob's bytes over without decoding them, along with the version and the trusted or
// missing mark.
void CachedContacts::Builder::copy(const CachedContacts &from, qsizetype i)
{
    const Record r = from.record(i);
    qsizetype size = qsizetype(r.nameSize) + r.fileNameSize;
    for (const quint32 field : r.fieldSizes)
        size += field;
    addRecord(r, QByteArrayView(from.m_bytes).sliced(from.m_blob + qsizetype(r.blobStart), size),
        from.foldedText().sliced(qsizetype(r.foldedStart), r.foldedSize));
}

CachedContacts CachedContacts::Builder::finish(
    const QByteArray &folder, const QString &collation, const CachedContacts::List &list)
{
    const QByteArray keptCollation = collation.toUtf8();
    Header header {};
    std::memcpy(header.magic, Magic, sizeof(Magic));
    header.count = quint64(m_count);
    header.listSize = list.size;
    header.listChecksum = list.checksum;
    header.complete = list.complete ? 1 : 0;
    header.hasFolder = list.folder ? 1 : 0;
    header.folderVersion = list.folder.value_or(EntryVersion());
    header.folderSize = quint64(folder.size());
    header.collationSize = quint64(keptCollation.size());
    header.blobSize = quint64(m_blob.size());
    header.foldedUnits = quint64(m_folded.size());
    QByteArray bytes;
    // The 16 spare bytes cover the padding, which is at most 7 before the records and 1 before the
    // folded text.
    bytes.reserve(qsizetype(sizeof(Header)) + folder.size() + keptCollation.size() + 16
        + m_records.size() + m_blob.size() + m_folded.size() * 2 + ChecksumSize);
    append(bytes, header);
    bytes += folder + keptCollation;
    bytes.append(aligned(bytes.size(), 8) - bytes.size(), '\0');
    bytes += m_records + m_blob;
    bytes.append(aligned(bytes.size(), 2) - bytes.size(), '\0');
    bytes.append(reinterpret_cast<const char *>(m_folded.constData()), m_folded.size() * 2);
    // Taken last, once all other bytes are there. Unlike the numbers in the header and records it
    // is stored big-endian, as parse reads it.
    char sum[ChecksumSize];
    qToBigEndian(LookupCache::checksumOf(bytes), sum);
    bytes.append(sum, ChecksumSize);
    // Going through parse leaves one place that works out the offsets, for a new cache as for one
    // read from disk.
    return *CachedContacts::parse(std::move(bytes), folder, collation);
}

namespace LookupCache {

// The inner call gives the CRC's starting value. crc32_z takes a size_t length, where crc32 takes
// only an unsigned int.
quint32 checksumOf(QByteArrayView bytes)
{
    return quint32(crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef *>(bytes.data()),
        std::size_t(bytes.size())));
}

QByteArray pathFor(const QByteArray &folder)
{
    QByteArray base = qgetenv("XDG_CACHE_HOME");
    // A relative XDG_CACHE_HOME is not used: it would name a folder below wherever the command
    // happens to run.
    if (!base.startsWith('/')) {
        const QByteArray home = qgetenv("HOME");
        if (!home.startsWith('/'))
            return QByteArray();
        base = home + "/.cache";
    }
    // The folder is hashed byte for byte, so another spelling of the same path gets another file.
    // 32 hex digits are half of the hash; the full folder is kept in the file and compared by
    // parse.
    const QByteArray id = QCryptographicHash::hash(folder, QCryptographicHash::Sha256).toHex();
    return base + "/tovrin/lookup-" + id.first(32) + ".cache";
}

std::optional<CachedContacts> read(
    FileSystem &files, const QByteArray &path, const QByteArray &folder, const QString &collation)
{
    return CachedContacts::parse(readAll(files, path), folder, collation);
}

// `path` must contain a slash: the empty path that pathFor may return is not to be passed here.
bool write(FileSystem &files, const QByteArray &path, const CachedContacts &cache)
{
    if (!makeOwnFolders(files, path.first(path.lastIndexOf('/'))))
        return false;
    return writeExportFile(files, path, cache.bytes()).isEmpty();
}

} // namespace LookupCache
