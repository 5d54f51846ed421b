#include "contact_index.h"

#include "byte_text.h"
#include "data_paths.h"

#include <QDateTime>

namespace {

// A file changed within the last second may change again within the same tick of the file
// system's clock, leaving size and times as they were: its version cannot tell that change, so
// it is read again next time.
bool mayChangeUnseen(const EntryVersion &version, qint64 now)
{
    return version.changedSeconds >= now - 1 || version.modifiedSeconds >= now - 1;
}

} // namespace

ContactIndex::ContactIndex(FileSystem &files)
    : m_files(files)
    , m_list(files)
{
}

bool ContactIndex::refreshNames()
{
    const std::optional<EntryVersion> version = masterListVersion(m_files);
    if (m_listLoaded && version && version == m_listVersion
        && !mayChangeUnseen(*version, QDateTime::currentSecsSinceEpoch()))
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
    bool changed = refreshNames();
    const QStringList names = m_list.names();
    const std::vector<std::optional<EntryVersion>> versions = entryVersions(m_files, names);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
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
        contacts.push_back(was->contact);
        known.insert(key, std::move(*was));
    }
    changed = changed || known.size() != m_known.size();
    m_known = std::move(known);
    m_contacts = std::move(contacts);
    return changed;
}
