#include "load_order.h"

#include "byte_text.h"
#include "file_names.h"
#include "in_slices.h"
#include "on_every_core.h"

#include <QCollatorSortKey>
#include <QStringList>
#include <algorithm>
#include <numeric>
#include <optional>

namespace {

// Making sort keys is the costly part of a load's decoding: on every core of Qt's thread pool.
// At a million names 8 threads took 150 ms and 15 took 120 ms.
constexpr qsizetype LoadThreads = 16;

// The one sort of a load: `kept` into the order `before` gives. A file in order, as every saved
// one is, needs none. On every core where `before` may run on any thread: at a million names the
// sort on one thread was most of the load (about 1.1 s of 1.8 s), on every core it takes 110 to
// 200 ms.
template <typename Before>
void sortInListOrder(std::vector<qsizetype> &kept, Before before, bool onAnyThread)
{
    const auto notBefore = [&](qsizetype a, qsizetype b) { return !before(a, b); };
    if (std::adjacent_find(kept.begin(), kept.end(), notBefore) == kept.end())
        return;
    if (!onAnyThread) {
        std::sort(kept.begin(), kept.end(), before);
        return;
    }
    onEveryCoreIfLarge(qsizetype(kept.size()),
        [&](const auto &policy) { std::sort(policy, kept.begin(), kept.end(), before); });
}

// Whether each line repeats a contact of an earlier line. Adding the lines one by one keeps the
// first line of each contact, wherever the collation puts its other spellings: lines are grouped
// by fingerprint, and in each group a line gives way to an earlier one that names the same file.
std::vector<bool> repeatedLines(
    const QList<QByteArrayView> &lines, const std::vector<quint64> &fingerprints)
{
    const qsizetype count = lines.size();
    std::vector<std::pair<quint64, qsizetype>> grouped(static_cast<std::size_t>(count));
    for (qsizetype k = 0; k < count; ++k)
        grouped[std::size_t(k)] = { fingerprints[std::size_t(k)], k };
    onEveryCoreIfLarge(
        count, [&](const auto &policy) { std::sort(policy, grouped.begin(), grouped.end()); });
    std::vector<bool> repeated(static_cast<std::size_t>(count), false);
    for (auto group = grouped.cbegin(); group != grouped.cend();) {
        const auto end = std::find_if(
            group, grouped.cend(), [&](const auto &line) { return line.first != group->first; });
        // The different files in this group so far: one, but for a rare clash of fingerprints.
        QStringList files;
        for (auto line = group; end - group > 1 && line != end; ++line) {
            QString text = textFromBytes(lines[line->second]);
            const bool known = std::any_of(files.cbegin(), files.cend(),
                [&](const QString &file) { return FileNames::isSameFileName(file, text); });
            repeated[std::size_t(line->second)] = known;
            if (!known)
                files.append(std::move(text));
        }
        group = end;
    }
    return repeated;
}

} // namespace

LoadOrder loadOrder(const QList<QByteArrayView> &lines, const QCollator &collator)
{
    const qsizetype count = lines.size();
    LoadOrder result;

    // Qt's sort keys order as its comparison does, except for the C locale, whose keys keep
    // letter case; there the texts themselves are compared. A collator serves one thread.
    const bool keyed = collator.locale().language() != QLocale::C;
    std::vector<std::optional<QCollatorSortKey>> keys(std::size_t(keyed ? count : 0));
    QStringList texts(keyed ? 0 : count);
    QString *const text = texts.data();
    result.fingerprints.resize(static_cast<std::size_t>(count));
    inSlices(count, LoadThreads, [&](qsizetype first, qsizetype last) {
        QCollator own(collator.locale());
        own.setCaseSensitivity(collator.caseSensitivity());
        QString buffer;
        for (qsizetype k = first; k < last; ++k) {
            buffer.resize(lines[k].size());
            buffer.truncate(decodeBytes(lines[k], reinterpret_cast<char16_t *>(buffer.data())));
            result.fingerprints[std::size_t(k)] = FileNames::fileNameFingerprint(buffer);
            if (keyed)
                keys[std::size_t(k)].emplace(own.sortKey(buffer));
            else
                text[k] = buffer;
        }
    });

    const std::vector<bool> repeated = repeatedLines(lines, result.fingerprints);
    result.kept.resize(static_cast<std::size_t>(count));
    std::iota(result.kept.begin(), result.kept.end(), qsizetype(0));
    result.kept.erase(std::remove_if(result.kept.begin(), result.kept.end(),
                          [&](qsizetype at) { return repeated[std::size_t(at)]; }),
        result.kept.end());

    // The list's order is total over different files, so a sort on several threads gives it too.
    // Sort keys compare on any thread; the C locale's comparison goes through the one collator.
    sortInListOrder(
        result.kept,
        [&](qsizetype a, qsizetype b) {
            const int collated = keyed ? keys[std::size_t(a)]->compare(*keys[std::size_t(b)])
                                       : collator.compare(text[a], text[b]);
            if (collated != 0)
                return collated < 0;
            return textFromBytes(lines[a]).compare(textFromBytes(lines[b]), Qt::CaseSensitive) < 0;
        },
        keyed);
    {
        // A key is two blocks of memory: freeing a million of them on one thread took 70 ms,
        // on the pool 18 ms.
        inSlices(qsizetype(keys.size()), LoadThreads, [&](qsizetype first, qsizetype last) {
            for (qsizetype k = first; k < last; ++k)
                keys[std::size_t(k)].reset();
        });
        keys.clear();
        keys.shrink_to_fit();
        texts = QStringList();
    }
    return result;
}
