#include "master_list.h"

#include "byte_text.h"
#include "file_system.h"
#include "text_lines.h"
#include "tovrin_error.h"

#include <QCollatorSortKey>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// Runs `work(first, last)` over slices of [0, count) side by side on Qt's thread pool; a short
// list in one slice on this thread, where starting threads would cost more than they save.
template <typename Work> void inSlices(qsizetype count, Work work)
{
    constexpr qsizetype LinesPerSlice = 16384;
    const qsizetype threads = QThreadPool::globalInstance()->maxThreadCount();
    const qsizetype slices
        = std::clamp<qsizetype>(count / LinesPerSlice, 1, std::min<qsizetype>(threads, 8));
    if (slices == 1) {
        work(qsizetype(0), count);
        return;
    }
    std::vector<std::pair<qsizetype, qsizetype>> ranges;
    for (qsizetype k = 0; k < slices; ++k)
        ranges.emplace_back(count * k / slices, count * (k + 1) / slices);
    QtConcurrent::blockingMap(ranges,
        [&work](const std::pair<qsizetype, qsizetype> &range) { work(range.first, range.second); });
}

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

    // Every line is decoded first and keyed after, so that the keys, which go again at the end,
    // lie together in memory above the names, which stay.
    QStringList texts(count);
    QString *const text = texts.data();
    inSlices(count, [&](qsizetype first, qsizetype last) {
        for (qsizetype k = first; k < last; ++k)
            text[k] = textFromBytes(lines[k]);
    });

    // Qt's sort keys order as its comparison does, except for the C locale, whose keys keep
    // letter case; there the texts themselves are compared. A collator serves one thread.
    const bool keyed = m_collator.locale().language() != QLocale::C;
    std::vector<std::optional<QCollatorSortKey>> keys(std::size_t(keyed ? count : 0));
    if (keyed) {
        inSlices(count, [&](qsizetype first, qsizetype last) {
            QCollator collator(m_collator.locale());
            collator.setCaseSensitivity(m_collator.caseSensitivity());
            for (qsizetype k = first; k < last; ++k)
                keys[std::size_t(k)].emplace(collator.sortKey(text[k]));
        });
    }
    const auto compare = [&](qsizetype a, qsizetype b) {
        if (!keyed)
            return m_collator.compare(text[a], text[b]);
        // QCollator::compare, which add and indexOf use, puts the empty text before every other,
        // also before a text of characters the collation ignores, whose key is the empty text's.
        if (text[a].isEmpty() || text[b].isEmpty())
            return int(!text[a].isEmpty()) - int(!text[b].isEmpty());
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

    QStringList names;
    names.reserve(qsizetype(order.size()));
    for (const qsizetype at : order)
        names.append(std::move(text[at]));
    m_names = std::move(names);
    texts.clear();
    keys.clear();
    keys.shrink_to_fit();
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
