#include "contact_index.h"

#include "byte_text.h"
#include "data_paths.h"

#include <QDateTime>
#include <algorithm>

namespace {

// A file changed a moment before its status was looked at may change again within the same tick
// of the file system's clock, keeping its size and times: its version cannot tell that change,
// so it is read again next time. A file system that keeps no nanoseconds counts in whole seconds
// or coarser.
bool mayChangeUnseen(const EntryVersion &version, qint64 nowMs)
{
    const auto ms
        = [](qint64 seconds, qint64 nanoseconds) { return seconds * 1000 + nanoseconds / 1000000; };
    const bool coarse = version.changedNanoseconds == 0 && version.modifiedNanoseconds == 0;
    const qint64 margin = coarse ? 2000 : 100;
    return std::max(ms(version.changedSeconds, version.changedNanoseconds),
               ms(version.modifiedSeconds, version.modifiedNanoseconds))
        >= nowMs - margin;
}

} // namespace

ContactIndex::ContactIndex(FileSystem &files)
    : m_files(files)
    , m_list(files)
{
}

bool ContactIndex::refreshNames()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const std::optional<EntryVersion> version = masterListVersion(m_files);
    if (m_listLoaded && version && version == m_listVersion && !mayChangeUnseen(*version, now))
        return false;
    if (!version && !DataPaths::masterListExists(m_files)) {
        // A folder without a master list is an empty list.
        m_list = MasterList(m_files);
    } else {
        m_list.load(DataPaths::MasterList);
    }
    m_listVersion = version;
    m_listLoaded = true;
    return true;
}

bool ContactIndex::refresh()
{
    const bool namesChanged = refreshNames();
    // Taken before the files are looked at, so that the margin counts from before each look.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (!namesChanged && m_built) {
        std::vector<std::optional<EntryVersion>> versions = entryVersions(m_files, m_names);
        if (const std::optional<bool> changed = refreshInPlace(versions, now))
            return *changed;
        return rebuild(m_names, versions, now);
    }
    QStringList names = m_list.names();
    const std::vector<std::optional<EntryVersion>> versions = entryVersions(m_files, names);
    return rebuild(names, versions, now);
}

std::optional<bool> ContactIndex::refreshInPlace(
    const std::vector<std::optional<EntryVersion>> &versions, qint64 now)
{
    bool changed = false;
    for (qsizetype i = 0; i < m_names.size(); ++i) {
        const std::optional<EntryVersion> &version = versions[std::size_t(i)];
        const qsizetype at = m_positions[std::size_t(i)];
        if (!version && at < 0)
            continue;
        // A file that came or went changes which contacts there are: the list is made again.
        if (!version || at < 0)
            return std::nullopt;
        Known &known = m_known[bytesFromText(m_names[i])];
        if (known.version && known.version == version)
            continue;
        const std::optional<Entry> entry = readWholeEntry(m_files, m_names[i]);
        if (!entry)
            return std::nullopt;
        known = Known { contactOf(m_names[i], *entry), version };
        if (mayChangeUnseen(*version, now))
            known.version.reset();
        m_contacts[std::size_t(at)] = known.contact;
        changed = true;
    }
    return changed;
}

bool ContactIndex::rebuild(
    const QStringList &names, const std::vector<std::optional<EntryVersion>> &versions, qint64 now)
{
    bool changed = false;
    std::vector<qsizetype> positions(std::size_t(names.size()), -1);
    QHash<QByteArray, Known> known;
    known.reserve(names.size());
    std::vector<Contact> contacts;
    contacts.reserve(std::size_t(names.size()));
    for (qsizetype i = 0; i < names.size(); ++i) {
        const std::optional<EntryVersion> &version = versions[std::size_t(i)];
        if (!version)
            continue;
        const QByteArray key = bytesFromText(names[i]);
        auto was = m_known.find(key);
        if (was == m_known.end() || !was->version || was->version != version) {
            // The version is taken before the file is read: a change in between shows next time.
            const std::optional<Entry> entry = readWholeEntry(m_files, names[i]);
            if (!entry)
                continue;
            was = m_known.insert(key, Known { contactOf(names[i], *entry), version });
            changed = true;
        }
        if (mayChangeUnseen(*version, now))
            was->version.reset();
        positions[std::size_t(i)] = qsizetype(contacts.size());
        contacts.push_back(was->contact);
        known.insert(key, std::move(*was));
    }
    changed = changed || known.size() != m_known.size();
    m_known = std::move(known);
    m_contacts = std::move(contacts);
    m_names = names;
    m_positions = std::move(positions);
    m_built = true;
    return changed;
}
