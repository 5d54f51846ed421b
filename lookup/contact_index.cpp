#include "contact_index.h"

#include "byte_text.h"
#include "data_paths.h"
#include "file_names.h"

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
        m_listBytes.reset();
    } else {
        // Every Save writes the list again, mostly with the same bytes: those need no load and
        // sort (30 ms at 100,000 names).
        const std::optional<QByteArray> bytes = masterListBytes(m_files);
        if (m_listLoaded && bytes && bytes == m_listBytes) {
            m_listVersion = version;
            return false;
        }
        m_list.load(DataPaths::MasterList);
        // Kept only where the file stayed the same while it was loaded, so that they are the
        // bytes the names came from.
        const bool loadedAsRead
            = masterListVersion(m_files) == version && masterListBytes(m_files) == bytes;
        m_listBytes = loadedAsRead ? bytes : std::nullopt;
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
    if (!changed.empty())
        ++m_generation;
    return !changed.empty();
}

bool ContactIndex::refreshTold(const QList<EntryName> &files, bool masterList)
{
    // A list saved again with the same names, as a second window or a sync may, changes nothing.
    bool newList = false;
    if (masterList && refreshNames()) {
        const QStringList names = m_list.names();
        newList = names != m_names;
        if (newList) {
            m_names = names;
            m_byFingerprint.clear();
            m_scan.reset();
        }
    }
    std::vector<qsizetype> look = namesOfFiles(files + std::exchange(m_unreadable, {}));
    std::vector<QByteArray> keys;
    const auto keysOfNames = [&] {
        keys.resize(std::size_t(m_names.size()));
        for (qsizetype i = 0; i < m_names.size(); ++i)
            keys[std::size_t(i)] = bytesFromText(m_names[i]);
    };
    if (newList) {
        // A name newly listed may have had its file all along: looked at unless known.
        keysOfNames();
        for (qsizetype i = 0; i < m_names.size(); ++i) {
            if (!m_known.contains(keys[std::size_t(i)]))
                look.push_back(i);
        }
        std::sort(look.begin(), look.end());
        look.erase(std::unique(look.begin(), look.end()), look.end());
    }
    if (look.empty() && !newList)
        return false;
    if (lookAgain(look, newList) || newList) {
        if (keys.empty())
            keysOfNames();
        assemble(m_names, keys);
    }
    return true;
}

bool ContactIndex::lookAgain(const std::vector<qsizetype> &look, bool newList)
{
    // Taken before the files are looked at, so that the margin counts from before each look.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QStringList names;
    for (const qsizetype i : look)
        names.append(m_names[i]);
    const EntryFileScan scan(m_files, names);
    std::vector<qsizetype> there;
    for (qsizetype k = 0; k < names.size(); ++k) {
        if (scan.versions()[std::size_t(k)])
            there.push_back(k);
    }
    const std::vector<std::optional<Entry>> read = scan.readWhole(there);
    auto next = there.begin();
    bool cameOrWent = false;
    for (qsizetype k = 0; k < names.size(); ++k) {
        const qsizetype i = look[std::size_t(k)];
        const QByteArray key = bytesFromText(names[k]);
        const std::optional<EntryVersion> &version = scan.versions()[std::size_t(k)];
        const std::optional<Entry> *entry = nullptr;
        if (next != there.end() && *next == k)
            entry = &read[std::size_t(next++ - there.begin())];
        // Where the list is new, the positions are those of the old one.
        const qsizetype at = newList ? -1 : m_positions[std::size_t(i)];
        if (!entry || !*entry) {
            if (version)
                m_unreadable.append(names[k]);
            cameOrWent = m_known.remove(key) || cameOrWent;
            continue;
        }
        Known known { contactOf(names[k], **entry), version };
        if (mayChangeUnseen(*version, now))
            known.version.reset();
        if (at >= 0) {
            m_contacts[std::size_t(at)] = known.contact;
            m_versions[std::size_t(i)] = known.version;
        } else {
            cameOrWent = true;
        }
        m_known.insert(key, std::move(known));
    }
    ++m_generation;
    return cameOrWent;
}

bool ContactIndex::rebuild(const QStringList &names, const EntryFileScan &scan, qint64 now)
{
    const std::vector<std::optional<EntryVersion>> &versions = scan.versions();
    const qsizetype knownBefore = m_known.size();
    std::vector<QByteArray> keys(std::size_t(names.size()));
    // The entries not known at their files' versions, read all at once.
    std::vector<qsizetype> unknown;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const std::optional<EntryVersion> &version = versions[std::size_t(i)];
        keys[std::size_t(i)] = bytesFromText(names[i]);
        const auto was = m_known.constFind(keys[std::size_t(i)]);
        if (!version)
            m_known.remove(keys[std::size_t(i)]);
        else if (was == m_known.constEnd() || !was->version || was->version != version)
            unknown.push_back(i);
    }
    const std::vector<std::optional<Entry>> read = scan.readWhole(unknown);
    m_unreadable.clear();
    for (std::size_t k = 0; k < unknown.size(); ++k) {
        const qsizetype i = unknown[k];
        if (!read[k]) {
            m_known.remove(keys[std::size_t(i)]);
            m_unreadable.append(names[i]);
            continue;
        }
        // The version was taken before the file was read: a change in between shows next time.
        m_known.insert(keys[std::size_t(i)],
            Known { contactOf(names[i], *read[k]), versions[std::size_t(i)] });
    }
    for (qsizetype i = 0; i < names.size(); ++i) {
        const std::optional<EntryVersion> &version = versions[std::size_t(i)];
        if (version && mayChangeUnseen(*version, now)) {
            const auto was = m_known.find(keys[std::size_t(i)]);
            if (was != m_known.end())
                was->version.reset();
        }
    }
    assemble(names, keys);
    return !unknown.empty() || m_known.size() != knownBefore;
}

void ContactIndex::assemble(const QStringList &names, const std::vector<QByteArray> &keys)
{
    std::vector<qsizetype> positions(std::size_t(names.size()), -1);
    std::vector<std::optional<EntryVersion>> seen(std::size_t(names.size()));
    QHash<QByteArray, Known> known;
    known.reserve(names.size());
    std::vector<Contact> contacts;
    contacts.reserve(std::size_t(names.size()));
    for (qsizetype i = 0; i < names.size(); ++i) {
        const auto was = m_known.constFind(keys[std::size_t(i)]);
        if (was == m_known.constEnd())
            continue;
        positions[std::size_t(i)] = qsizetype(contacts.size());
        seen[std::size_t(i)] = was->version;
        contacts.push_back(was->contact);
        known.insert(was.key(), *was);
    }
    if (names != m_names)
        m_byFingerprint.clear();
    m_known = std::move(known);
    m_contacts = std::move(contacts);
    m_names = names;
    m_positions = std::move(positions);
    m_versions = std::move(seen);
    m_built = true;
    ++m_generation;
}

std::vector<qsizetype> ContactIndex::namesOfFiles(const QList<EntryName> &files)
{
    std::vector<qsizetype> found;
    if (files.isEmpty())
        return found;
    if (m_byFingerprint.isEmpty()) {
        m_byFingerprint.reserve(m_names.size());
        for (qsizetype i = 0; i < m_names.size(); ++i)
            m_byFingerprint.insert(FileNames::fileNameFingerprint(m_names[i]), i);
    }
    for (const EntryName &file : files) {
        const quint64 fingerprint = FileNames::fileNameFingerprint(file);
        for (auto at = m_byFingerprint.constFind(fingerprint);
             at != m_byFingerprint.constEnd() && at.key() == fingerprint; ++at) {
            if (FileNames::isSameFileName(m_names[*at], file))
                found.push_back(*at);
        }
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}
