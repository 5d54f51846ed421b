#include "master_list.h"

#include "byte_text.h"
#include "file_system.h"
#include "text_lines.h"
#include "tovrin_error.h"

#include <QCollatorSortKey>
#include <algorithm>
#include <atomic>
#include <optional>
#include <exception>
#include <thread>
#include <vector>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// Runs `work(begin, end, slice)` over [0, count) in `threads` slices numbered from 0, each on a
// thread of its own (this one included), and rethrows the first failure of any slice.
template<typename Work>
void inSlices(qsizetype count, int threads, Work work)
{
    if (threads <= 1 || count < 2) {
        work(qsizetype(0), count, 0);
        return;
    }
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(threads));
    std::vector<std::thread> helpers;
    helpers.reserve(std::size_t(threads - 1));
    const auto slice = [&](int k) {
        try {
            work(count * k / threads, count * (k + 1) / threads, k);
        } catch (...) {
            failures[std::size_t(k)] = std::current_exception();
        }
    };
    for (int k = 1; k < threads; ++k)
        helpers.emplace_back(slice, k);
    slice(0);
    for (std::thread &helper : helpers)
        helper.join();
    for (const std::exception_ptr &failure : failures) {
        if (failure)
            std::rethrow_exception(failure);
    }
}

// How many threads a load of `count` lines shares its work among: one for short lists, where
// starting threads would cost more than it saves.
int threadsFor(qsizetype count)
{
    constexpr qsizetype LinesPerThread = 16384;
    const int cores = int(std::min(8u, std::max(1u, std::thread::hardware_concurrency())));
    return int(std::max<qsizetype>(1, std::min<qsizetype>(cores, count / LinesPerThread)));
}

// The positions of `count` lines in sorted order, every line after the first of its equals left
// out: the list that inserting them one by one gives, in n log n instead of n squared.
// `compare` orders line positions and may be called from `threads` threads at once.
template<typename Compare>
std::vector<qsizetype> sortedUniqueOrder(qsizetype count, int threads, Compare compare)
{
    std::vector<qsizetype> order(static_cast<std::size_t>(count));
    for (qsizetype i = 0; i < count; ++i)
        order[std::size_t(i)] = i;
    // Lines in order already, as in a list that was saved, need no sort and have no equals.
    std::atomic<bool> increasing = true;
    inSlices(count, threads, [&](qsizetype first, qsizetype last, int) {
        for (qsizetype i = std::max<qsizetype>(first, 1); i < last && increasing.load(std::memory_order_relaxed); ++i) {
            if (compare(i - 1, i) >= 0)
                increasing = false;
        }
    });
    if (increasing)
        return order;
    // Equal names keep the order they arrived in, so the first of them leads its run. Slices
    // are sorted side by side and then merged pairwise: the same order as one sort.
    const auto before = [&](qsizetype a, qsizetype b) {
        const int c = compare(a, b);
        return c != 0 ? c < 0 : a < b;
    };
    const int slices = threads;
    std::vector<qsizetype> bounds;
    for (int k = 0; k <= slices; ++k)
        bounds.push_back(count * k / slices);
    inSlices(slices, slices, [&](qsizetype first, qsizetype last, int) {
        for (qsizetype k = first; k < last; ++k)
            std::sort(order.begin() + bounds[std::size_t(k)], order.begin() + bounds[std::size_t(k + 1)], before);
    });
    // Each round merges neighbouring runs; a merge is cut into parts of about equal length, each
    // taking its inputs from where the merged output of the part before it ends.
    std::vector<qsizetype> merged(order.size());
    while (bounds.size() > 2) {
        const int pairs = int(bounds.size() - 1) / 2;
        const int parts = std::max(1, threads / pairs);
        inSlices(qsizetype(pairs) * parts, pairs * parts, [&](qsizetype task, qsizetype, int) {
            const std::size_t p = std::size_t(task / parts);
            const qsizetype part = task % parts;
            const qsizetype a = bounds[2 * p], b = bounds[2 * p + 1], c = bounds[2 * p + 2];
            const qsizetype *left = order.data() + a;
            const qsizetype *right = order.data() + b;
            const qsizetype m = b - a, n = c - b;
            // How many of the first `k` merged come from the left run.
            const auto fromLeft = [&](qsizetype k) {
                qsizetype lo = std::max<qsizetype>(0, k - n), hi = std::min(k, m);
                while (lo < hi) {
                    const qsizetype i = (lo + hi) / 2;
                    if (before(left[i], right[k - i - 1]))
                        lo = i + 1;
                    else
                        hi = i;
                }
                return lo;
            };
            const qsizetype k0 = (m + n) * part / parts, k1 = (m + n) * (part + 1) / parts;
            const qsizetype i0 = fromLeft(k0), i1 = fromLeft(k1);
            std::merge(left + i0, left + i1, right + (k0 - i0), right + (k1 - i1),
                       merged.begin() + a + k0, before);
        });
        std::vector<qsizetype> next;
        for (std::size_t k = 0; k < bounds.size(); k += 2)
            next.push_back(bounds[k]);
        if (next.back() != bounds.back()) {
            // An odd run out stays as it is.
            const std::size_t a = std::size_t(next.back());
            std::copy(order.begin() + qsizetype(a), order.end(), merged.begin() + qsizetype(a));
            next.push_back(bounds.back());
        }
        order.swap(merged);
        bounds = next;
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (kept == 0 || compare(order[kept - 1], order[i]) != 0)
            order[kept++] = order[i];
    }
    order.resize(kept);
    return order;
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

MasterList::MasterList(const QLocale &locale) : m_collator(locale)
{
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
}

void MasterList::load(const QString &path)
{
    const QByteArray bytes = FileSystem::readFile(path);

    // Qt's sort keys for the C locale do not ignore letter case, unlike its comparison, so that
    // locale sorts by comparison. Elsewhere a key per line makes the sort cheap.
    if (m_collator.locale().language() == QLocale::C) {
        const QStringList lines = textLines(bytes);
        const std::vector<qsizetype> order = sortedUniqueOrder(lines.size(), 1, [&](qsizetype a, qsizetype b) {
            return m_collator.compare(lines[a], lines[b]);
        });
        QStringList names;
        names.reserve(qsizetype(order.size()));
        for (const qsizetype at : order)
            names.append(lines[at]);
        m_names = names;
        return;
    }

    const QList<QByteArrayView> raw = splitLines(bytes);
    const int threads = threadsFor(raw.size());
    // The key of each line, made from its text decoded into a buffer used again and again. Each
    // thread has a collator of its own, set up as this one.
    std::vector<std::optional<QCollatorSortKey>> keys(std::size_t(raw.size()));
    inSlices(raw.size(), threads, [&](qsizetype first, qsizetype last, int) {
        QCollator collator(m_collator.locale());
        collator.setCaseSensitivity(m_collator.caseSensitivity());
        collator.setNumericMode(m_collator.numericMode());
        collator.setIgnorePunctuation(m_collator.ignorePunctuation());
        QString text;
        for (qsizetype k = first; k < last; ++k) {
            const QByteArrayView line = raw[k];
            text.resize(line.size());
            text.truncate(decodeBytes(line, reinterpret_cast<char16_t *>(text.data())));
            keys[std::size_t(k)].emplace(collator.sortKey(text));
        }
    });
    const std::vector<qsizetype> order = sortedUniqueOrder(raw.size(), threads, [&](qsizetype a, qsizetype b) {
        // QCollator::compare, which add and indexOf use, puts the empty text before every other,
        // also before a text of characters the collation ignores, whose key is the empty text's.
        if (raw[a].isEmpty() || raw[b].isEmpty())
            return int(!raw[a].isEmpty()) - int(!raw[b].isEmpty());
        return keys[std::size_t(a)]->compare(*keys[std::size_t(b)]);
    });
    // The names are made in list order, and before the keys are let go so that they do not
    // take the keys' places, so that going through the list goes through memory in order too.
    QStringList names(qsizetype(order.size()));
    QString *const name = names.data();
    inSlices(names.size(), threads, [&](qsizetype first, qsizetype last, int) {
        for (qsizetype k = first; k < last; ++k)
            name[k] = textFromBytes(raw[order[std::size_t(k)]]);
    });
    keys.clear();
    keys.shrink_to_fit();
    m_names = names;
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
    // The bytes of bytesOfLines(m_names). A long list is encoded in slices side by side, each
    // into a buffer of its own, and the buffers written in order; a short one a buffer at a time.
    // Encoding is quick next to sorting: a few threads are enough, and each costs its start.
    const int threads = std::min(4, threadsFor(m_names.size()));
    if (threads > 1) {
        std::vector<QByteArray> slices(static_cast<std::size_t>(threads));
        inSlices(m_names.size(), threads, [&](qsizetype first, qsizetype last, int slice) {
            qsizetype most = 0;
            for (qsizetype k = first; k < last; ++k)
                most += 3 * m_names[k].size() + 2;
            QByteArray bytes(most, Qt::Uninitialized);
            char *end = bytes.data();
            for (qsizetype k = first; k < last; ++k) {
                end = encodeText(m_names[k], end);
                *end++ = '\r';
                *end++ = '\n';
            }
            bytes.truncate(end - bytes.data());
            slices[std::size_t(slice)] = std::move(bytes);
        });
        FileSystem::replaceFileWith(path, [&slices](const FileSystem::Put &put) {
            for (const QByteArray &slice : slices) {
                if (!put(slice))
                    return;
            }
        });
        return;
    }
    FileSystem::replaceFileWith(path, [this](const FileSystem::Put &put) {
        constexpr qsizetype Size = 65536;
        char buffer[Size];
        qsizetype used = 0;
        for (const QString &name : m_names) {
            // No unit takes more than three bytes.
            const qsizetype most = 3 * name.size() + 2;
            if (used + most > Size) {
                if (!put(QByteArrayView(buffer, used)))
                    return;
                used = 0;
            }
            if (most > Size) {
                if (!put(bytesFromText(name)) || !put("\r\n"))
                    return;
                continue;
            }
            char *end = encodeText(name, buffer + used);
            *end++ = '\r';
            *end++ = '\n';
            used = end - buffer;
        }
        if (used > 0)
            put(QByteArrayView(buffer, used));
    });
}
