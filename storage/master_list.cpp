#include "master_list.h"

#include "byte_text.h"
#include "file_system.h"
#include "folder_lock.h"
#include "in_slices.h"
#include "text_lines.h"
#include "tovrin_error.h"

#include <QCollatorSortKey>
#include <QVarLengthArray>
#include <algorithm>
#include <execution>
#include <numeric>
#include <oneapi/tbb/scalable_allocator.h>
#include <optional>
#include <vector>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// Making sort keys is the costly part of a load's decoding: on every core of Qt's thread pool.
// At a million names 8 threads took 150 ms and 15 took 120 ms.
constexpr qsizetype LoadThreads = 16;

// Runs `work` with the standard library's parallel execution policy (oneTBB's threads) for
// `count` items of at least this many, else with the sequential one. Below it, starting the
// threads costs more than they save, as for the slices of inSlices; and a small list, such as a
// test's child process forked from one that has sorted a large list, stays off oneTBB, whose
// threads a forked process does not have.
constexpr qsizetype ParallelFrom = 16384;
template <typename Work> decltype(auto) onEveryCoreIfLarge(qsizetype count, Work work)
{
    if (count < ParallelFrom)
        return work(std::execution::seq);
    return work(std::execution::par);
}

constexpr QByteArrayView ByteOrderMark = "\xEF\xBB\xBF";
constexpr QByteArrayView LineBreak = "\r\n";

// Room for this many more names than a load brings, so that the first names added grow the lists
// in place rather than copying them into new memory; memory never written costs no resident pages.
qsizetype roomToGrow(qsizetype count) { return count / 64 + 16; }

// Gives the memory of a load's passing work back to the system: it lies between blocks that
// stay, where freeing alone does not return it.
void releaseFreedMemory(qsizetype count)
{
    // The parallel sort's buffers come from oneTBB's allocator, which keeps large freed blocks
    // for the next time: 24 MB at a million names. Only once it has been used: asked to clean up
    // before its first allocation, oneTBB 2021.8's allocator crashes.
    if (count >= ParallelFrom)
        scalable_allocation_command(TBBMALLOC_CLEAN_ALL_BUFFERS, nullptr);
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
}

// While one lives, memory freed goes back to the system. glibc keeps small freed blocks in fast
// bins, which never give memory back, and gives back the free top of a thread's arena only past a
// threshold that, unless it was set, it raises to twice the largest block freed so far. The sort
// keys, made on the worker threads, would then stay resident for good (2 MB on each at 100,000
// names). So the threshold is set to glibc's own default, once, and the fast bins are off while
// the keys are freed: each goes back into its arena's top, which shrinks.
class WorkersMemoryFreed
{
public:
    WorkersMemoryFreed()
    {
#ifdef __GLIBC__
        static const bool fixed = ::mallopt(M_TRIM_THRESHOLD, 128 * 1024) == 1;
        Q_UNUSED(fixed);
        ::mallopt(M_MXFAST, 0);
#endif
    }
    ~WorkersMemoryFreed()
    {
#ifdef __GLIBC__
        // glibc's default; it has no way to ask for the one in force.
        ::mallopt(M_MXFAST, 64 * int(sizeof(size_t)) / 4);
#endif
    }
    WorkersMemoryFreed(const WorkersMemoryFreed &) = delete;
    WorkersMemoryFreed &operator=(const WorkersMemoryFreed &) = delete;
};

// The text of one line, decoded into a buffer of its own: a search compares many names without
// making a string for each.
class LineText
{
public:
    explicit LineText(QByteArrayView line)
        : m_units(line.size())
    {
        m_units.resize(decodeBytes(line, m_units.data()));
    }
    QStringView view() const { return QStringView(m_units.constData(), m_units.size()); }

private:
    QVarLengthArray<char16_t, 128> m_units;
};

} // namespace

MasterList::MasterList(const QLocale &locale)
    : m_collator(locale)
{
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
}

void MasterList::load(const QString &path)
{
    FileIdentity identity;
    // A list loaded just as a save writes it keeps these bytes, and the names added later go
    // into them.
    const QByteArray bytes = FileSystem::readFile(path, &identity, true);
    assignLines(bytes);
    m_file = std::move(identity);
    m_changes.clear();
}

void MasterList::assignLines(const QByteArray &bytes)
{
    const QList<QByteArrayView> lines = splitLines(bytes);
    const qsizetype count = lines.size();

    // Qt's sort keys order as its comparison does, except for the C locale, whose keys keep
    // letter case; there the texts themselves are compared. A collator serves one thread.
    const bool keyed = m_collator.locale().language() != QLocale::C;
    std::vector<std::optional<QCollatorSortKey>> keys(std::size_t(keyed ? count : 0));
    QStringList texts(keyed ? 0 : count);
    QString *const text = texts.data();
    std::vector<quint64> fingerprints(static_cast<std::size_t>(count));
    inSlices(count, LoadThreads, [&](qsizetype first, qsizetype last) {
        QCollator collator(m_collator.locale());
        collator.setCaseSensitivity(m_collator.caseSensitivity());
        QString buffer;
        for (qsizetype k = first; k < last; ++k) {
            buffer.resize(lines[k].size());
            buffer.truncate(decodeBytes(lines[k], reinterpret_cast<char16_t *>(buffer.data())));
            fingerprints[std::size_t(k)] = FileSystem::fileNameFingerprint(buffer);
            if (keyed)
                keys[std::size_t(k)].emplace(collator.sortKey(buffer));
            else
                text[k] = buffer;
        }
    });

    // Adding the lines one by one keeps the first line of each contact, wherever the collation
    // puts its other spellings: lines are grouped by fingerprint, and in each group a line gives
    // way to an earlier one that names the same file.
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
                [&](const QString &file) { return FileSystem::isSameFileName(file, text); });
            repeated[std::size_t(line->second)] = known;
            if (!known)
                files.append(std::move(text));
        }
        group = end;
    }
    grouped.clear();
    grouped.shrink_to_fit();
    std::vector<qsizetype> order(static_cast<std::size_t>(count));
    std::iota(order.begin(), order.end(), qsizetype(0));
    order.erase(std::remove_if(order.begin(), order.end(),
                    [&](qsizetype at) { return repeated[std::size_t(at)]; }),
        order.end());

    // Then the list's order, which is total over different files. A file in order, as every
    // saved one is, needs no sort.
    const auto compareLines = [&](qsizetype a, qsizetype b) {
        const int collated = keyed ? keys[std::size_t(a)]->compare(*keys[std::size_t(b)])
                                   : m_collator.compare(text[a], text[b]);
        if (collated != 0)
            return collated;
        return textFromBytes(lines[a]).compare(textFromBytes(lines[b]), Qt::CaseSensitive);
    };
    const auto before = [&](qsizetype a, qsizetype b) { return compareLines(a, b) < 0; };
    const auto notBefore = [&](qsizetype a, qsizetype b) { return !before(a, b); };
    // On every core: at a million names the sort on one thread was most of the load (about 1.1 s
    // of 1.8 s), on every core it takes 110 to 200 ms. Sort keys compare on any thread; the C
    // locale's comparison goes through the one collator, which serves one thread.
    if (std::adjacent_find(order.begin(), order.end(), notBefore) != order.end()) {
        if (keyed)
            onEveryCoreIfLarge(qsizetype(order.size()),
                [&](const auto &policy) { std::sort(policy, order.begin(), order.end(), before); });
        else
            std::sort(order.begin(), order.end(), before);
    }
    {
        const WorkersMemoryFreed freed;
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

    // A file just as a save writes it (every saved file not edited since) is kept as it was
    // read: no mark, in order, none repeated, every line ended by CR LF, and nothing else between
    // them. Any other is written out anew in the list's order. A line's bytes are those its name
    // encodes to, whatever they are: the codec gives every byte back.
    const qsizetype kept = qsizetype(order.size());
    std::vector<qsizetype> starts;
    starts.reserve(std::size_t(kept + 1 + roomToGrow(kept)));
    const bool asRead = [&] {
        if (kept != count || bytes.startsWith(ByteOrderMark))
            return false;
        qsizetype at = 0;
        for (qsizetype k = 0; k < count; ++k) {
            const QByteArrayView line = lines[k];
            const qsizetype end = at + line.size();
            if (order[std::size_t(k)] != k || line.data() != bytes.constData() + at
                || end + 2 > bytes.size() || bytes[end] != '\r' || bytes[end + 1] != '\n')
                return false;
            starts.push_back(at);
            at = end + 2;
        }
        starts.push_back(at);
        return at == bytes.size();
    }();
    QByteArray written;
    if (asRead) {
        written = bytes;
    } else {
        // Each line copied to its place on every core: the lines are read in the list's order,
        // all over the file, and on one thread a million of them took 150 to 240 ms, 13 to 20 ms
        // this way.
        starts.resize(std::size_t(kept + 1));
        onEveryCoreIfLarge(kept, [&](const auto &policy) {
            std::transform_exclusive_scan(policy, order.begin(), order.end(), starts.begin(),
                qsizetype(0), std::plus<>(),
                [&](qsizetype at) { return lines[at].size() + LineBreak.size(); });
        });
        const qsizetype size = kept
            ? starts[std::size_t(kept - 1)] + lines[order.back()].size() + LineBreak.size()
            : 0;
        starts[std::size_t(kept)] = size;
        written.reserve(size + bytes.size() / 64 + 4096);
        written.resize(size);
        char *const out = written.data();
        onEveryCoreIfLarge(kept, [&](const auto &policy) {
            std::for_each(policy, order.cbegin(), order.cend(), [&](const qsizetype &at) {
                const QByteArrayView line = lines[at];
                char *const to = out + starts[std::size_t(&at - order.data())];
                std::copy(line.begin(), line.end(), to);
                std::copy(LineBreak.begin(), LineBreak.end(), to + line.size());
            });
        });
    }

    std::vector<quint64> listed;
    listed.reserve(std::size_t(kept + roomToGrow(kept)));
    for (const qsizetype at : order)
        listed.push_back(fingerprints[std::size_t(at)]);
    onEveryCoreIfLarge(
        kept, [&](const auto &policy) { std::sort(policy, listed.begin(), listed.end()); });
    m_lines = std::move(written);
    m_starts = std::move(starts);
    m_fingerprints = std::move(listed);
    releaseFreedMemory(count);
}

QByteArrayView MasterList::line(qsizetype index) const
{
    const qsizetype start = m_starts[std::size_t(index)];
    return QByteArrayView(
        m_lines.constData() + start, m_starts[std::size_t(index) + 1] - start - LineBreak.size());
}

EntryName MasterList::name(qsizetype index) const { return textFromBytes(line(index)); }

QStringList MasterList::names() const
{
    QStringList all;
    all.reserve(size());
    for (qsizetype k = 0; k < size(); ++k)
        all.append(name(k));
    return all;
}

qsizetype MasterList::firstStartingWith(QStringView prefix, qsizetype from, qsizetype to) const
{
    // Type-ahead in the name list looks through up to all the names at each keystroke: one name
    // after another, a million took 100 ms; on every core, with no string made for each, 5 ms.
    // A line that begins with an ASCII byte begins with that letter, which folds to an ASCII
    // letter: most lines are told apart by their first byte, without decoding them.
    const char16_t lead = prefix.isEmpty() ? 0 : prefix.front().toCaseFolded().unicode();
    const auto first = m_starts.cbegin() + from;
    const auto last = m_starts.cbegin() + to;
    const auto found = onEveryCoreIfLarge(to - from, [&](const auto &policy) {
        return std::find_if(policy, first, last, [&](const qsizetype &start) {
            const qsizetype end = (&start)[1] - LineBreak.size();
            const auto byte = static_cast<uchar>(m_lines[start]);
            if (lead && start < end && byte < 0x80 && QChar(byte).toCaseFolded() != lead)
                return false;
            return LineText(QByteArrayView(m_lines.constData() + start, end - start))
                .view()
                .startsWith(prefix, Qt::CaseInsensitive);
        });
    });
    return found == last ? -1 : found - m_starts.cbegin();
}

template <typename Before> qsizetype MasterList::firstNotBefore(Before before) const
{
    qsizetype low = 0;
    qsizetype high = size();
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        if (before(LineText(line(middle)).view()))
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

void MasterList::add(const EntryName &name)
{
    // Also when the name is listed: the entry was just written, so its name belongs in the file
    // even where another writer has removed it meanwhile.
    record(true, name);
    if (indexOf(name) >= 0)
        return;
    // The list's order: the collation, then the code units.
    const qsizetype index = firstNotBefore([&](QStringView listed) {
        const int collated = m_collator.compare(listed, name);
        return collated != 0 ? collated < 0 : listed.compare(name, Qt::CaseSensitive) < 0;
    });
    QByteArray encoded = bytesFromText(name);
    encoded.append(LineBreak);
    const qsizetype start = m_starts[std::size_t(index)];
    m_lines.insert(start, encoded);
    const auto inserted = m_starts.insert(m_starts.begin() + index, start);
    for (auto later = inserted + 1; later != m_starts.end(); ++later)
        *later += encoded.size();
    const quint64 fingerprint = FileSystem::fileNameFingerprint(name);
    m_fingerprints.insert(
        std::upper_bound(m_fingerprints.begin(), m_fingerprints.end(), fingerprint), fingerprint);
}

qsizetype MasterList::indexOf(const EntryName &name) const
{
    // The spellings of one file collate as equal in most locales: the binary search finds them.
    for (qsizetype at
         = firstNotBefore([&](QStringView listed) { return m_collator.compare(listed, name) < 0; });
         at < size(); ++at) {
        const LineText listed(line(at));
        if (m_collator.compare(listed.view(), name) != 0)
            break;
        if (FileSystem::isSameFileName(listed.view(), name))
            return at;
    }
    if (!std::binary_search(
            m_fingerprints.begin(), m_fingerprints.end(), FileSystem::fileNameFingerprint(name)))
        return -1;
    // Some locales put them apart (Turkish sorts I with dotless ı, and i apart from it).
    for (qsizetype at = 0; at < size(); ++at) {
        if (FileSystem::isSameFileName(LineText(line(at)).view(), name))
            return at;
    }
    return -1;
}

void MasterList::removeAt(qsizetype index)
{
    if (index < 0 || index >= size())
        throw TovrinError::indexOutOfBounds(index);
    const EntryName removed = name(index);
    record(false, removed);
    const quint64 fingerprint = FileSystem::fileNameFingerprint(removed);
    m_fingerprints.erase(
        std::lower_bound(m_fingerprints.begin(), m_fingerprints.end(), fingerprint));
    const auto at = m_starts.begin() + index;
    const qsizetype length = at[1] - at[0];
    m_lines.remove(*at, length);
    for (auto later = m_starts.erase(at); later != m_starts.end(); ++later)
        *later -= length;
}

void MasterList::record(bool added, const EntryName &name)
{
    // Of changes one after the other to the very same name only the last counts, so a list that
    // adds and removes one name again and again without saving keeps one change.
    if (!m_changes.empty() && m_changes.back().name == name)
        m_changes.back().added = added;
    else
        m_changes.push_back({ added, name });
}

QByteArray MasterList::fileBytes() const
{
    // A first name that itself begins with U+FEFF is written after a byte-order mark: read
    // again, the mark is skipped and the name keeps its own.
    if (m_lines.startsWith(ByteOrderMark))
        return ByteOrderMark.toByteArray() + m_lines;
    return m_lines;
}

void MasterList::save(const QString &path)
{
    const FileSystem::FolderLock lock(path);
    // A file that is gone has no names to keep; a folder or a pipe in its place is refused by
    // the write.
    if (!FileSystem::isFile(path, m_file) && FileSystem::isRegularFile(path))
        mergeWithFile(path);
    FileIdentity written;
    FileSystem::replaceFile(path, fileBytes(), &written);
    // The replaced file gives its space back when its last descriptor, the one m_file holds,
    // is closed.
    m_file.letGoInBackground();
    m_file = std::move(written);
    m_changes.clear();
}

void MasterList::mergeWithFile(const QString &path)
{
    FileIdentity identity;
    MasterList merged(m_collator.locale());
    merged.assignLines(FileSystem::readFile(path, &identity, true));
    for (const Change &change : m_changes) {
        if (change.added) {
            merged.add(change.name);
        } else if (const qsizetype at = merged.indexOf(change.name); at >= 0) {
            merged.removeAt(at);
        }
    }
    m_lines = std::move(merged.m_lines);
    m_starts = std::move(merged.m_starts);
    m_fingerprints = std::move(merged.m_fingerprints);
    // The changes stay until they are written: the file just read does not hold them yet.
    m_file = std::move(identity);
}
