#pragma once

#include "contact.h"
#include "entry_versions.h"
#include "master_list.h"

#include <QHash>
#include <memory>
#include <optional>
#include <vector>

class FileSystem;

// Whether a file of this version, looked at `nowMs`, may still change within the same tick of the
// file system's clock, keeping its size and times: its version then cannot tell that change.
bool mayChangeUnseen(const EntryVersion &version, qint64 nowMs);

// The contacts of Data in the name list's order, kept as current as a look at each file's status
// can tell: a refresh reads again only the entry files whose version changed, and the master list
// only when another writer changed it. What it knew may come from a cache (LookupCache); nothing
// of that is trusted beyond the versions it names.
class ContactIndex
{
public:
    // A contact as it was read, and the version of its file it was read from: none when the
    // version could not be trusted to tell a later change (see refresh).
    struct Known
    {
        Contact contact;
        std::optional<EntryVersion> version;
    };

    // Reads Data through `files`, which must outlive it.
    explicit ContactIndex(FileSystem &files);

    // Brings the contacts up to date with Data. Raises the master list's "Cannot open file
    // <path>" when there is a list that cannot be read; a listed entry whose file cannot be read
    // is left out. Whether what the index knows of the entries changed.
    bool refresh();

    // Brings the contacts of a refreshed index up to date with what the kernel told of since
    // (FolderWatch): only the entries whose files are named in `files` (by file name without
    // ".dat", in any letter case) are looked at, and the master list only when `masterList`;
    // nothing else is. Raises what refresh raises. Whether anything was looked at again.
    bool refreshTold(const QList<EntryName> &files, bool masterList);

    // A number that changes whenever contacts() does.
    quint64 generation() const { return m_generation; }

    // The names of the master list, as last read.
    const QStringList &listedNames() const { return m_names; }

    // The listed contacts whose entry files could be read, in the name list's order.
    const std::vector<Contact> &contacts() const { return m_contacts; }

    // What the index knows, by the bytes of each name, for a cache to keep.
    const QHash<QByteArray, Known> &known() const { return m_known; }
    // Takes what a cache kept: used only where the versions agree with the files.
    void takeKnown(QHash<QByteArray, Known> known) { m_known = std::move(known); }

private:
    // Whether the master list was loaded again: its file changed since it was last read, and not
    // only to the same bytes.
    bool refreshNames();
    // With the same names as last time: each entry whose file has another version read again in
    // its place. Whether anything changed; none when a file came or went, or cannot be read.
    std::optional<bool> refreshInPlace(const EntryFileScan &scan, qint64 now);
    // The contacts made again from the names and their files, what is known and still the same
    // kept.
    bool rebuild(const QStringList &names, const EntryFileScan &scan, qint64 now);
    // The listed names at `look` read again from their files, the contacts kept in place; whether
    // one came or went, so that the contacts must be assembled again. `newList`: the positions
    // are of a list not assembled yet.
    bool lookAgain(const std::vector<qsizetype> &look, bool newList);
    // The contacts of `names` (whose bytes are `keys`) made again from what is known of each,
    // which then holds nothing else.
    void assemble(const QStringList &names, const std::vector<QByteArray> &keys);
    // The positions of the listed names that are the same file as one of `files`.
    std::vector<qsizetype> namesOfFiles(const QList<EntryName> &files);

    FileSystem &m_files;
    MasterList m_list;
    std::optional<EntryVersion> m_listVersion;
    // The bytes of the master list the names were loaded from, where known for sure.
    std::optional<QByteArray> m_listBytes;
    bool m_listLoaded = false;
    QHash<QByteArray, Known> m_known;
    std::vector<Contact> m_contacts;
    // The names of the last refresh, and where each one's contact is in m_contacts (-1: none).
    QStringList m_names;
    std::vector<qsizetype> m_positions;
    // The version each name's contact was read from, where it is trusted: what a look at the
    // files is compared with, name by name.
    std::vector<std::optional<EntryVersion>> m_versions;
    // The last look at the files of m_names, whose lookups in another letter case the next may
    // take on.
    std::unique_ptr<EntryFileScan> m_scan;
    bool m_built = false;
    quint64 m_generation = 0;
    // The positions of m_names by the fingerprints of their file names, made when news needs them.
    QMultiHash<quint64, qsizetype> m_byFingerprint;
    // Listed names whose files were there but could not be read: looked at again with the next
    // news, as a change of their permissions is not told of.
    QList<EntryName> m_unreadable;
};
