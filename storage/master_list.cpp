#include "master_list.h"

#include "byte_text.h"
#include "file_system.h"
#include "in_slices.h"
#include "text_lines.h"
#include "tovrin_error.h"

#include <QCollatorSortKey>
#include <algorithm>
#include <numeric>
#include <optional>
#include <vector>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// Sorting keys is the costly part of a load; more threads than this gain little.
constexpr qsizetype LoadThreads = 8;

// Gives the memory of a load's passing work back to the system: it lies between blocks that
// stay, where freeing alone does not return it.
void releaseFreedMemory()
{
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
}

} // namespace

MasterList::MasterList(const QLocale &locale)
    : m_collator(locale)
{
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
}

void MasterList::load(const QString &path)
{
    const QByteArray bytes = FileSystem::readFile(path);
    const QList<QByteArrayView> lines = splitLines(bytes);
    const qsizetype count = lines.size();

    // Qt's sort keys order as its comparison does, except for the C locale, whose keys keep
    // letter case; there the texts themselves are compared. A collator serves one thread.
    const bool keyed = m_collator.locale().language() != QLocale::C;
    std::vector<std::optional<QCollatorSortKey>> keys(std::size_t(keyed ? count : 0));
    QStringList texts(keyed ? 0 : count);
    QString *const text = texts.data();
    inSlices(count, LoadThreads, [&](qsizetype first, qsizetype last) {
        QCollator collator(m_collator.locale());
        collator.setCaseSensitivity(m_collator.caseSensitivity());
        QString buffer;
        for (qsizetype k = first; k < last; ++k) {
            if (!keyed) {
                text[k] = textFromBytes(lines[k]);
                continue;
            }
            buffer.resize(lines[k].size());
            buffer.truncate(decodeBytes(lines[k], reinterpret_cast<char16_t *>(buffer.data())));
            keys[std::size_t(k)].emplace(collator.sortKey(buffer));
        }
    });
    const auto compare = [&](qsizetype a, qsizetype b) {
        if (!keyed)
            return m_collator.compare(text[a], text[b]);
        // QCollator::compare, which add and indexOf use, puts the empty text before every other,
        // also before a text of characters the collation ignores, whose key is the empty text's.
        if (lines[a].isEmpty() || lines[b].isEmpty())
            return int(!lines[a].isEmpty()) - int(!lines[b].isEmpty());
        return keys[std::size_t(a)]->compare(*keys[std::size_t(b)]);
    };

    // Adding the lines one by one keeps the first of equal names; a stable sort keeps it first in
    // its run. A file in order, as every saved one is, needs no sort.
    std::vector<qsizetype> order(static_cast<std::size_t>(count));
    std::iota(order.begin(), order.end(), qsizetype(0));
    const auto notBefore = [&](qsizetype a, qsizetype b) { return compare(a, b) >= 0; };
    if (std::adjacent_find(order.begin(), order.end(), notBefore) != order.end()) {
        std::stable_sort(order.begin(), order.end(),
            [&](qsizetype a, qsizetype b) { return compare(a, b) < 0; });
        const auto equal = [&](qsizetype a, qsizetype b) { return compare(a, b) == 0; };
        order.erase(std::unique(order.begin(), order.end(), equal), order.end());
    }
    keys.clear();
    keys.shrink_to_fit();
    texts.clear();

    // The names are made in list order, once the keys are gone, so that going through the list
    // (to save it, say) goes through memory in order.
    QStringList names(qsizetype(order.size()));
    QString *const name = names.data();
    inSlices(names.size(), LoadThreads, [&](qsizetype first, qsizetype last) {
        for (qsizetype k = first; k < last; ++k)
            name[k] = textFromBytes(lines[order[std::size_t(k)]]);
    });
    m_names = std::move(names);
    releaseFreedMemory();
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
