#pragma once

#include "contact.h"
#include "entry_versions.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

class FileSystem;

// What a look-up knew of Data, kept between runs of `tovrin-cards query` in the user's cache
// folder ($XDG_CACHE_HOME/tovrin/, else ~/.cache/tovrin/), one file for each folder Data is in.
// It is laid out as it is used, so that a query reads it in one piece and decodes nothing but the
// contacts it prints: fixed records, one per contact in the name list's order, and the folded
// text of all of them in one run, searched as one text. It is never needed: a file that is
// missing, damaged, of another folder, collation or version of this program is no cache, and the
// entries are read again.
class CachedContacts
{
public:
    // What the cache says of the master list its contacts were made from.
    struct List
    {
        qint64 size = 0;
        quint32 checksum = 0;
        // Every listed name has a record here, with the file it was found in: the order and the
        // files can then be taken from here while the list's bytes are the same.
        bool complete = false;
        // Data's version before the files were looked at, where settled: while it is the same,
        // no name came or went, and a name without a file still has none.
        std::optional<EntryVersion> folder;
    };

    // The cache in `bytes`, if it is one for `folder` and `collation`.
    static std::optional<CachedContacts> parse(
        QByteArray bytes, const QByteArray &folder, const QString &collation);

    const List &list() const { return m_list; }
    qsizetype size() const { return m_count; }
    // The version the contact's file was read from; none when it was too fresh to be trusted.
    std::optional<EntryVersion> version(qsizetype i) const;
    // Whether the name had no file: it is kept for its place and matches nothing.
    bool isMissing(qsizetype i) const;
    QByteArray nameBytes(qsizetype i) const;
    // The name of the file the contact was read from, as spelled inside Data; empty for none.
    QByteArray fileName(qsizetype i) const;
    Contact contact(qsizetype i) const;
    // The folded text of all contacts, each followed by a line break, and where each begins.
    QStringView foldedText() const;
    qsizetype foldedStart(qsizetype i) const;
    qsizetype foldedSize(qsizetype i) const;

    const QByteArray &bytes() const { return m_bytes; }

    class Builder;

private:
    struct Record;
    Record record(qsizetype i) const;

    QByteArray m_bytes;
    List m_list;
    qsizetype m_count = 0;
    qsizetype m_records = 0;
    qsizetype m_blob = 0;
    qsizetype m_folded = 0;
    qsizetype m_foldedUnits = 0;
};

// Makes a cache, contact by contact in the name list's order.
class CachedContacts::Builder
{
public:
    Builder() = default;
    // Room made for about as much as `like` holds: fresh memory is costly to grow into.
    explicit Builder(const CachedContacts &like);
    void add(const Contact &contact, const std::optional<EntryVersion> &version,
        const QByteArray &fileName);
    // The contact `i` of `from`, as it is kept there.
    void copy(const CachedContacts &from, qsizetype i);
    // A listed name without a file.
    void addMissing(const EntryName &name);
    CachedContacts finish(
        const QByteArray &folder, const QString &collation, const CachedContacts::List &list);

private:
    void addRecord(const Record &record, QByteArrayView blob, QStringView folded);

    QByteArray m_records;
    QByteArray m_blob;
    QString m_folded;
    qsizetype m_count = 0;
};

namespace LookupCache {

// The cache file for the Data folder below the absolute folder `folder`; empty when the user
// has no cache folder.
QByteArray pathFor(const QByteArray &folder);

// What the cache file at `path` holds for `folder` and `collation`, or nothing.
std::optional<CachedContacts> read(
    FileSystem &files, const QByteArray &path, const QByteArray &folder, const QString &collation);

// Writes the cache file at `path`, making its folder for the owner alone; false when it could not
// be written (a look-up answers all the same).
bool write(FileSystem &files, const QByteArray &path, const CachedContacts &cache);

// The CRC-32 of the bytes: enough to tell a damaged or another file, not a forged one.
quint32 checksumOf(QByteArrayView bytes);

} // namespace LookupCache
