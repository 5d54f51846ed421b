#include "contact_index.h"

#include "byte_text.h"
#include "data_paths.h"

#include <QDateTime>
#include <algorithm>

// A file changed a moment before its status was looked at is read again next time. A file system
// that keeps no nanoseconds counts in whole seconds or coarser.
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
        auto scan = std::make_unique<EntryFileScan>(m_files, m_names, m_scan.get());
        const std::optional<bool> changed = refreshInPlace(*scan, now);
        const bool result = changed ? *changed : rebuild(m_names, *scan, now);
        m_scan = std::move(scan);
        return result;
    }
    const QStringList names = m_list.names();
    m_scan = std::make_unique<EntryFileScan>(m_files, names);
    return rebuild(names, *m_scan, now);
}

std::optional<bool> ContactIndex::refreshInPlace(const EntryFileScan &scan, qint64 now)
{
    std::vector<qsizetype> changed;
    for (qsizetype i = 0; i < m_names.size(); ++i) {
        const std::optional<EntryVersion> &version = scan.versions()[std::size_t(i)];
        const qsizetype at = m_positions[std::size_t(i)];
        if (!version && at < 0)
            continue;
        // A file that came or went changes which contacts there are: the list is made again.
        if (!version || at < 0)
            return std::nullopt;
        const std::optional<EntryVersion> &seen = m_versions[std::size_t(i)];
        if (!seen || seen != version)
            changed.push_back(i);
    }
    const std::vector<std::optional<Entry>> entries = scan.readWhole(changed);
    for (std::size_t k = 0; k < changed.size(); ++k) {
        const qsizetype i = changed[k];
        if (!entries[k])
            return std::nullopt;
        const std::optional<EntryVersion> &version = scan.versions()[std::size_t(i)];
        Known &known = m_known[bytesFromText(m_names[i])];
        known = Known { contactOf(m_names[i], *entries[k]), version };
        if (mayChangeUnseen(*version, now))
            known.version.reset();
        m_versions[std::size_t(i)] = known.version;
        m_contacts[std::size_t(m_positions[std::size_t(i)])] = known.contact;
    }
    return !changed.empty();
}

bool ContactIndex::rebuild(const QStringList &names, const EntryFileScan &scan, qint64 now)
{
    const std::vector<std::optional<EntryVersion>> &versions = scan.versions();
    // The entries not known at their files' versions, read all at once.
    std::vector<qsizetype> unknown;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const std::optional<EntryVersion> &version = versions[std::size_t(i)];
        const auto was = m_known.constFind(bytesFromText(names[i]));
        if (version && (was == m_known.constEnd() || !was->version || was->version != version))
            unknown.push_back(i);
    }
    std::vector<std::optional<Entry>> read = scan.readWhole(unknown);
    auto next = unknown.begin();
    std::vector<qsizetype> positions(std::size_t(names.size()), -1);
    std::vector<std::optional<EntryVersion>> seen(std::size_t(names.size()));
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
        if (next != unknown.end() && *next == i) {
            std::optional<Entry> &entry = read[std::size_t(next - unknown.begin())];
            ++next;
            if (!entry)
                continue;
            // The version was taken before the file was read: a change in between shows next
            // time.
            was = m_known.insert(key, Known { contactOf(names[i], *entry), version });
        }
        if (mayChangeUnseen(*version, now))
            was->version.reset();
        positions[std::size_t(i)] = qsizetype(contacts.size());
        seen[std::size_t(i)] = was->version;
        contacts.push_back(was->contact);
        known.insert(key, std::move(*was));
    }
    const bool changed = !unknown.empty() || known.size() != m_known.size();
    m_known = std::move(known);
    m_contacts = std::move(contacts);
    m_names = names;
    m_positions = std::move(positions);
    m_versions = std::move(seen);
    m_built = true;
    return changed;
}
