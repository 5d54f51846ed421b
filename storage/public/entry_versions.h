#pragma once

#include "entry_file.h"

#include <QStringList>
#include <optional>
#include <vector>

class FileSystem;

// One version of an entry file as its status tells it, without reading it: a file replaced by
// rename has another inode, one changed in place another size, modification time or change
// time. The change time cannot be set back by hand, so an edit that keeps the size and the
// modification time to the nanosecond still shows.
struct EntryVersion
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedSeconds = 0;
    qint64 modifiedNanoseconds = 0;
    qint64 changedSeconds = 0;
    qint64 changedNanoseconds = 0;

    friend bool operator==(const EntryVersion &, const EntryVersion &) = default;
};

// The entry files of many names, looked at all at once as a look-up asks of every listed name
// each time: each found as readEntry finds it (its name matched ignoring letter case, a list of
// many names in another case through one look through the folder), on every core.
class EntryFileScan
{
public:
    // `before`, where given, is a scan of the same names made earlier: while the folder has had no
    // name made, renamed or removed since (its times tell, and are old enough to tell), the names
    // it found only in another letter case, or not at all, are taken from it, and the folder is not
    // looked through again.
    EntryFileScan(
        FileSystem &files, const QStringList &names, const EntryFileScan *before = nullptr);

    // The version of each name's file, in order; none for a name without a regular file.
    const std::vector<std::optional<EntryVersion>> &versions() const { return m_versions; }

    // The entries of the names at `indexes`, read whole on every core from the files this scan
    // found; none for a file gone since, unreadable, or with too few lines.
    std::vector<std::optional<Entry>> readWhole(const std::vector<qsizetype> &indexes) const;

    // The name of the file this scan found for the name at `i`, as it is spelled inside Data;
    // empty for none.
    QByteArray fileName(qsizetype i) const;

private:
    FileSystem &m_files;
    // Where each name's file was found, as storage reaches it; empty for none.
    std::vector<QByteArray> m_paths;
    std::vector<std::optional<EntryVersion>> m_versions;
    // The folder's version when this scan began, where it can be trusted to show a later change.
    std::optional<EntryVersion> m_folder;
};

// The version of the master list file as the window saves it, or none.
std::optional<EntryVersion> masterListVersion(FileSystem &files);

// The versions of the files `fileNames` directly inside Data, each spelled as it is there (no
// letter case matched), looked at through one open descriptor of Data on every core: no path is
// resolved from the root for each. None for a name without a regular file, one that is not an
// allowed file name, or all of them when Data cannot be opened.
std::vector<std::optional<EntryVersion>> versionsInData(
    FileSystem &files, const std::vector<QByteArray> &fileNames);

// The bytes of the regular file `fileName` directly inside Data, spelled as it is there; none
// when it is not there, not an allowed file name, or cannot be read.
std::optional<QByteArray> readInData(FileSystem &files, const QByteArray &fileName);

// The bytes of the master list file, or none.
std::optional<QByteArray> masterListBytes(FileSystem &files);

// The version of Data itself, where it was last changed long enough ago that a name made, renamed
// or removed in it now would change it; none otherwise.
std::optional<EntryVersion> settledDataVersion(FileSystem &files);
