#include "master_list.h"

#include "file_system.h"
#include "text_lines.h"
#include "tovrin_error.h"

#include <QCollatorSortKey>
#include <algorithm>
#include <numeric>
#include <vector>

namespace {

// The lines sorted and with every name after the first of its equals dropped: the same list that
// inserting them one by one gives, in n log n instead of n squared.
template<typename Compare>
QStringList sortedUnique(const QStringList &lines, Compare compare)
{
    std::vector<qsizetype> order(std::size_t(lines.size()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return compare(a, b) < 0; });
    QStringList names;
    names.reserve(lines.size());
    qsizetype kept = -1;
    for (qsizetype at : order) {
        if (kept < 0 || compare(kept, at) != 0) {
            names.append(lines[at]);
            kept = at;
        }
    }
    return names;
}

} // namespace

MasterList::MasterList(const QLocale &locale) : m_collator(locale)
{
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
}

void MasterList::load(const QString &path)
{
    const QStringList lines = textLines(FileSystem::readFile(path));
    // Qt's sort keys for the C locale do not ignore letter case, unlike its comparison, so that
    // locale sorts by comparison. Elsewhere a key per line makes the sort cheap.
    if (m_collator.locale().language() == QLocale::C) {
        m_names = sortedUnique(lines, [&](qsizetype a, qsizetype b) {
            return m_collator.compare(lines[a], lines[b]);
        });
        return;
    }
    std::vector<QCollatorSortKey> keys;
    keys.reserve(std::size_t(lines.size()));
    for (const QString &line : lines)
        keys.push_back(m_collator.sortKey(line));
    m_names = sortedUnique(lines, [&](qsizetype a, qsizetype b) {
        return keys[std::size_t(a)].compare(keys[std::size_t(b)]);
    });
}

qsizetype MasterList::lowerBound(const QString &name) const
{
    const auto at = std::lower_bound(m_names.cbegin(), m_names.cend(), name,
                                     [this](const QString &listed, const QString &wanted) {
                                         return m_collator.compare(listed, wanted) < 0;
                                     });
    return at - m_names.cbegin();
}

bool MasterList::equal(qsizetype index, const QString &name) const
{
    return index < m_names.size() && m_collator.compare(m_names[index], name) == 0;
}

void MasterList::add(const EntryName &name)
{
    const qsizetype at = lowerBound(name);
    if (!equal(at, name))
        m_names.insert(at, name);
}

qsizetype MasterList::indexOf(const EntryName &name) const
{
    const qsizetype at = lowerBound(name);
    return equal(at, name) ? at : -1;
}

void MasterList::removeAt(qsizetype index)
{
    if (index < 0 || index >= m_names.size())
        throw TovrinError::indexOutOfBounds(index);
    m_names.removeAt(index);
}

void MasterList::save(const QString &path) const
{
    FileSystem::replaceFile(path, bytesOfLines(m_names));
}
