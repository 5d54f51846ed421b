#include "master_list.h"

#include "byte_text.h"
#include "file_system.h"
#include "folder_lock.h"
#include "in_slices.h"
#include "text_lines.h"
#include "tovrin_error.h"

#include <QCollatorSortKey>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <numeric>
#include <optional>
#include <vector>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// Sorting keys is the costly part of a load; more threads than this gain little.
constexpr qsizetype LoadThreads = 8;

// Room for this many more names than a load brings, so that the first names added grow the lists
// in place rather than copying them into new memory; memory never written costs no resident pages.
qsizetype roomToGrow(qsizetype count) { return count / 64 + 16; }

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
    std::sort(grouped.begin(), grouped.end());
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
    if (std::adjacent_find(order.begin(), order.end(), notBefore) != order.end())
        std::sort(order.begin(), order.end(), before);
    keys.clear();
    keys.shrink_to_fit();
    texts.clear();

    // A file just as a save writes it (every saved file not edited since) is kept as the encoded
    // names, so that the first save writes it without reaching every name again: no mark, each
    // line ended by CR LF and nothing else between them, in order, none repeated, and every
    // line's bytes those its name encodes to, which is told while the names are made.
    std::vector<quint32> starts;
    if (qsizetype(order.size()) == count && bytes.size() < std::numeric_limits<quint32>::max()
        && !bytes.startsWith("\xEF\xBB\xBF")) {
        starts.reserve(std::size_t(count + 1 + roomToGrow(count)));
        qsizetype at = 0;
        for (qsizetype k = 0; k < count; ++k) {
            const QByteArrayView line = lines[k];
            const qsizetype end = at + line.size();
            if (order[std::size_t(k)] != k || line.data() != bytes.constData() + at
                || end + 2 > bytes.size() || bytes[end] != '\r' || bytes[end + 1] != '\n')
                break;
            starts.push_back(quint32(at));
            at = end + 2;
        }
        starts.push_back(quint32(at));
        if (qsizetype(starts.size()) != count + 1 || at != bytes.size())
            starts.clear();
    }
    std::atomic<bool> asEncoded = !starts.empty();

    // The names are made in list order, once the keys are gone, so that going through the list
    // (to save it, say) goes through memory in order.
    QStringList names;
    names.reserve(qsizetype(order.size()) + roomToGrow(qsizetype(order.size())));
    names.resize(qsizetype(order.size()));
    QString *const name = names.data();
    inSlices(names.size(), LoadThreads, [&](qsizetype first, qsizetype last) {
        QByteArray encoded;
        for (qsizetype k = first; k < last; ++k) {
            const QByteArrayView line = lines[order[std::size_t(k)]];
            name[k] = textFromBytes(line);
            if (asEncoded.load(std::memory_order_relaxed)) {
                encoded.resize(3 * name[k].size());
                const char *end = encodeText(name[k], encoded.data());
                if (QByteArrayView(encoded.constData(), end - encoded.constData()) != line)
                    asEncoded.store(false, std::memory_order_relaxed);
            }
        }
    });
    std::vector<quint64> kept;
    kept.reserve(order.size() + std::size_t(roomToGrow(qsizetype(order.size()))));
    for (const qsizetype at : order)
        kept.push_back(fingerprints[std::size_t(at)]);
    std::sort(kept.begin(), kept.end());
    m_names = std::move(names);
    m_fingerprints = std::move(kept);
    dropEncoded();
    if (asEncoded) {
        m_encoded = bytes;
        m_lineStarts = std::move(starts);
    }
    releaseFreedMemory();
}

int MasterList::compare(const QString &a, const QString &b) const
{
    const int collated = m_collator.compare(a, b);
    return collated != 0 ? collated : a.compare(b, Qt::CaseSensitive);
}

void MasterList::add(const EntryName &name)
{
    // Also when the name is listed: the entry was just written, so its name belongs in the file
    // even where another writer has removed it meanwhile.
    record(true, name);
    if (indexOf(name) >= 0)
        return;
    const auto at = std::lower_bound(m_names.cbegin(), m_names.cend(), name,
        [this](
            const QString &listed, const QString &wanted) { return compare(listed, wanted) < 0; });
    const qsizetype index = at - m_names.cbegin();
    m_names.insert(index, name);
    encodedInserted(index);
    const quint64 fingerprint = FileSystem::fileNameFingerprint(name);
    m_fingerprints.insert(
        std::upper_bound(m_fingerprints.begin(), m_fingerprints.end(), fingerprint), fingerprint);
}

qsizetype MasterList::indexOf(const EntryName &name) const
{
    // The spellings of one file collate as equal in most locales: the binary search finds them.
    auto at = std::lower_bound(m_names.cbegin(), m_names.cend(), name,
        [this](const QString &listed, const QString &wanted) {
            return m_collator.compare(listed, wanted) < 0;
        });
    for (; at != m_names.cend() && m_collator.compare(*at, name) == 0; ++at) {
        if (FileSystem::isSameFileName(*at, name))
            return at - m_names.cbegin();
    }
    if (!std::binary_search(
            m_fingerprints.begin(), m_fingerprints.end(), FileSystem::fileNameFingerprint(name)))
        return -1;
    // Some locales put them apart (Turkish sorts I with dotless ı, and i apart from it).
    const auto same = std::find_if(m_names.cbegin(), m_names.cend(),
        [&name](const QString &listed) { return FileSystem::isSameFileName(listed, name); });
    return same == m_names.cend() ? -1 : same - m_names.cbegin();
}

void MasterList::removeAt(qsizetype index)
{
    if (index < 0 || index >= m_names.size())
        throw TovrinError::indexOutOfBounds(index);
    record(false, m_names[index]);
    const quint64 fingerprint = FileSystem::fileNameFingerprint(m_names[index]);
    m_fingerprints.erase(
        std::lower_bound(m_fingerprints.begin(), m_fingerprints.end(), fingerprint));
    m_names.removeAt(index);
    encodedRemoved(index);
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

void MasterList::save(const QString &path)
{
    const FileSystem::FolderLock lock(path);
    // A file that is gone has no names to keep; a folder or a pipe in its place is refused by
    // the write.
    if (!FileSystem::isFile(path, m_file) && FileSystem::isRegularFile(path))
        mergeWithFile(path);
    const bool kept = !m_lineStarts.empty();
    const QByteArray bytes = kept ? m_encoded : bytesOfLines(m_names);
    FileIdentity written;
    FileSystem::replaceFile(path, bytes, &written);
    if (!kept)
        keepEncoded(bytes);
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
    merged.assignLines(FileSystem::readFile(path, &identity));
    for (const Change &change : m_changes) {
        if (change.added) {
            merged.add(change.name);
        } else if (const qsizetype at = merged.indexOf(change.name); at >= 0) {
            merged.removeAt(at);
        }
    }
    m_names = std::move(merged.m_names);
    m_fingerprints = std::move(merged.m_fingerprints);
    m_encoded = std::move(merged.m_encoded);
    m_lineStarts = std::move(merged.m_lineStarts);
    // The changes stay until they are written: the file just read does not hold them yet.
    m_file = std::move(identity);
}

void MasterList::keepEncoded(const QByteArray &bytes)
{
    // Every line ends in the one LF of its CR LF unless a name holds a line break itself, which
    // a count of the LFs tells; a byte-order mark first (see bytesOfLines) is not kept either.
    // Both are rare enough to be encoded whole at every save.
    const qsizetype lines = m_names.size();
    dropEncoded();
    if (bytes.size() >= std::numeric_limits<quint32>::max() || bytes.startsWith("\xEF\xBB\xBF"))
        return;
    std::vector<quint32> starts;
    starts.reserve(std::size_t(lines) + 1);
    starts.push_back(0);
    const char *const begin = bytes.constData();
    const char *const end = begin + bytes.size();
    for (const char *p = begin; p != end;) {
        const void *found = std::memchr(p, '\n', std::size_t(end - p));
        if (!found)
            break;
        p = static_cast<const char *>(found) + 1;
        starts.push_back(quint32(p - begin));
    }
    if (qsizetype(starts.size()) != lines + 1 || starts.back() != quint32(bytes.size()))
        return;
    m_encoded = bytes;
    m_lineStarts = std::move(starts);
}

void MasterList::encodedInserted(qsizetype index)
{
    if (m_lineStarts.empty())
        return;
    const QString &name = m_names[index];
    const bool breaks = name.contains(u'\n') || name.contains(u'\r');
    if (breaks || (index == 0 && name.startsWith(QChar(0xFEFF)))
        || m_encoded.size() + 3 * name.size() + 2 >= std::numeric_limits<quint32>::max()) {
        dropEncoded();
        return;
    }
    QByteArray line(3 * name.size() + 2, Qt::Uninitialized);
    char *out = encodeText(name, line.data());
    *out++ = '\r';
    *out++ = '\n';
    line.truncate(out - line.data());
    const quint32 start = m_lineStarts[std::size_t(index)];
    m_encoded.insert(qsizetype(start), line);
    const auto inserted = m_lineStarts.insert(m_lineStarts.begin() + index, start);
    for (auto later = inserted + 1; later != m_lineStarts.end(); ++later)
        *later += quint32(line.size());
}

void MasterList::encodedRemoved(qsizetype index)
{
    if (m_lineStarts.empty())
        return;
    if (index == 0 && !m_names.isEmpty() && m_names[0].startsWith(QChar(0xFEFF))) {
        dropEncoded();
        return;
    }
    const auto at = m_lineStarts.begin() + index;
    const quint32 length = at[1] - at[0];
    m_encoded.remove(qsizetype(*at), qsizetype(length));
    for (auto later = m_lineStarts.erase(at); later != m_lineStarts.end(); ++later)
        *later -= length;
}

void MasterList::dropEncoded()
{
    m_encoded = QByteArray();
    m_lineStarts = std::vector<quint32>();
}
