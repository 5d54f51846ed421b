#include "listed_names.h"

#include "byte_text.h"
#include "file_names.h"
#include "load_order.h"
#include "on_every_core.h"

#include <QVarLengthArray>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <numeric>

namespace {

constexpr QByteArrayView ByteOrderMark = "\xEF\xBB\xBF";
constexpr QByteArrayView LineBreak = "\r\n";

// Room for this many more names than a load brings, so that the first names added grow the lists
// in place rather than copying them into new memory; memory never written costs no resident pages.
qsizetype roomToGrow(qsizetype count) { return count / 64 + 16; }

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

ListedNames::ListedNames(const QCollator &collator)
    : m_collator(collator)
{
}

namespace {

// Whether the file is just as a save writes it, and then where each of its lines starts.
bool startsAsRead(const QByteArray &bytes, const QList<QByteArrayView> &lines,
    const LoadOrder &order, std::vector<qsizetype> &starts)
{
    const qsizetype count = lines.size();
    if (qsizetype(order.kept.size()) != count || bytes.startsWith(ByteOrderMark))
        return false;
    qsizetype at = 0;
    for (qsizetype k = 0; k < count; ++k) {
        const QByteArrayView line = lines[k];
        const qsizetype end = at + line.size();
        if (order.kept[std::size_t(k)] != k || line.data() != bytes.constData() + at
            || end + 2 > bytes.size() || bytes[end] != '\r' || bytes[end + 1] != '\n')
            return false;
        starts.push_back(at);
        at = end + 2;
    }
    starts.push_back(at);
    return at == bytes.size();
}

// The kept lines written out anew in the list's order, each ended by CR LF, and where each starts.
QByteArray writtenInOrder(const QByteArray &bytes, const QList<QByteArrayView> &lines,
    const LoadOrder &order, std::vector<qsizetype> &starts)
{
    // Each line copied to its place on every core: the lines are read in the list's order, all
    // over the file, and on one thread a million of them took 150 to 240 ms, 13 to 20 ms this way.
    const qsizetype kept = qsizetype(order.kept.size());
    starts.resize(std::size_t(kept + 1));
    onEveryCoreIfLarge(kept, [&](const auto &policy) {
        std::transform_exclusive_scan(policy, order.kept.begin(), order.kept.end(), starts.begin(),
            qsizetype(0), std::plus<>(),
            [&](qsizetype at) { return lines[at].size() + LineBreak.size(); });
    });
    const qsizetype size = kept
        ? starts[std::size_t(kept - 1)] + lines[order.kept.back()].size() + LineBreak.size()
        : 0;
    starts[std::size_t(kept)] = size;
    QByteArray written;
    written.reserve(size + bytes.size() / 64 + 4096);
    written.resize(size);
    char *const out = written.data();
    onEveryCoreIfLarge(kept, [&](const auto &policy) {
        std::for_each(policy, order.kept.cbegin(), order.kept.cend(), [&](const qsizetype &at) {
            const QByteArrayView line = lines[at];
            char *const to = out + starts[std::size_t(&at - order.kept.data())];
            std::copy(line.begin(), line.end(), to);
            std::copy(LineBreak.begin(), LineBreak.end(), to + line.size());
        });
    });
    return written;
}

// The kept names' fingerprints, sorted for the search of a name's place.
std::vector<quint64> sortedFingerprints(const LoadOrder &order)
{
    const qsizetype kept = qsizetype(order.kept.size());
    std::vector<quint64> listed;
    listed.reserve(std::size_t(kept + roomToGrow(kept)));
    for (const qsizetype at : order.kept)
        listed.push_back(order.fingerprints[std::size_t(at)]);
    onEveryCoreIfLarge(
        kept, [&](const auto &policy) { std::sort(policy, listed.begin(), listed.end()); });
    return listed;
}

} // namespace

void ListedNames::assign(
    const QByteArray &bytes, const QList<QByteArrayView> &lines, const LoadOrder &order)
{
    // A file just as a save writes it (every saved file not edited since) is kept as it was
    // read: no mark, in order, none repeated, every line ended by CR LF, and nothing else between
    // them. Any other is written out anew in the list's order. A line's bytes are those its name
    // encodes to, whatever they are: the codec gives every byte back.
    const qsizetype kept = qsizetype(order.kept.size());
    std::vector<qsizetype> starts;
    starts.reserve(std::size_t(kept + 1 + roomToGrow(kept)));
    QByteArray written;
    if (startsAsRead(bytes, lines, order, starts))
        written = bytes;
    else
        written = writtenInOrder(bytes, lines, order, starts);
    m_lines = std::move(written);
    m_starts = std::move(starts);
    m_fingerprints = sortedFingerprints(order);
}

QByteArrayView ListedNames::line(qsizetype index) const
{
    const qsizetype start = m_starts[std::size_t(index)];
    return QByteArrayView(
        m_lines.constData() + start, m_starts[std::size_t(index) + 1] - start - LineBreak.size());
}

EntryName ListedNames::name(qsizetype index) const { return textFromBytes(line(index)); }

QStringList ListedNames::names() const
{
    QStringList all;
    all.reserve(size());
    for (qsizetype k = 0; k < size(); ++k)
        all.append(name(k));
    return all;
}

qsizetype ListedNames::firstStartingWith(QStringView prefix, qsizetype from, qsizetype to) const
{
    // Type-ahead in the name list looks through up to all the names at each keystroke: one name
    // after another, a million took 100 ms; on every core, with no string made for each, 2 to
    // 5 ms. A line that begins with an ASCII byte begins with that letter, which folds to an
    // ASCII letter: most lines are told apart by their first byte, without decoding them.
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

template <typename Before> qsizetype ListedNames::firstNotBefore(Before before) const
{
    // Searched over the line starts rather than a range of indices: clang 14, which builds the
    // fuzz targets, cannot compile libstdc++ 12's std::views::iota.
    const auto first = m_starts.begin();
    const auto found = std::partition_point(first, first + size(), [&](const qsizetype &start) {
        return before(LineText(line(&start - m_starts.data())).view());
    });
    return found - first;
}

void ListedNames::add(const EntryName &name, const Meanwhile &meanwhile)
{
    if (indexOf(name) >= 0)
        return;
    // The list's order: the collation, then the code units.
    const qsizetype index = firstNotBefore([&](QStringView listed) {
        const int collated = m_collator.compare(listed, name);
        return collated != 0 ? collated < 0 : listed.compare(name, Qt::CaseSensitive) < 0;
    });
    QByteArray encoded = bytesFromText(name);
    encoded.append(LineBreak);
    const quint64 fingerprint = FileNames::fileNameFingerprint(name);
    moveWhile([&] { insertLine(index, encoded, fingerprint); }, meanwhile);
}

void ListedNames::insertLine(qsizetype index, const QByteArray &encoded, quint64 fingerprint)
{
    // Room was made for added names at the load: the lines after it move within the buffers.
    const qsizetype start = m_starts[std::size_t(index)];
    m_lines.insert(start, encoded);
    // Each later start moves up one place and on by the line, in one pass over them: at a million
    // names they are 8 MB, which moving first and adding to afterwards went through twice.
    m_starts.push_back(0);
    for (auto later = m_starts.end() - 1; later != m_starts.begin() + index; --later)
        *later = later[-1] + encoded.size();
    m_fingerprints.insert(
        std::upper_bound(m_fingerprints.begin(), m_fingerprints.end(), fingerprint), fingerprint);
}

qsizetype ListedNames::indexOf(const EntryName &name) const
{
    // The spellings of one file collate as equal in most locales: the binary search finds them.
    for (qsizetype at
         = firstNotBefore([&](QStringView listed) { return m_collator.compare(listed, name) < 0; });
         at < size(); ++at) {
        const LineText listed(line(at));
        if (m_collator.compare(listed.view(), name) != 0)
            break;
        if (FileNames::isSameFileName(listed.view(), name))
            return at;
    }
    if (!std::binary_search(
            m_fingerprints.begin(), m_fingerprints.end(), FileNames::fileNameFingerprint(name)))
        return -1;
    // Some locales put them apart (Turkish sorts I with dotless ı, and i apart from it).
    for (qsizetype at = 0; at < size(); ++at) {
        if (FileNames::isSameFileName(LineText(line(at)).view(), name))
            return at;
    }
    return -1;
}

void ListedNames::removeAt(qsizetype index, const Meanwhile &meanwhile)
{
    const quint64 fingerprint = FileNames::fileNameFingerprint(name(index));
    moveWhile([&] { removeLine(index, fingerprint); }, meanwhile);
}

void ListedNames::removeLine(qsizetype index, quint64 fingerprint)
{
    m_fingerprints.erase(
        std::lower_bound(m_fingerprints.begin(), m_fingerprints.end(), fingerprint));
    const auto at = m_starts.begin() + index;
    const qsizetype length = at[1] - at[0];
    m_lines.remove(*at, length);
    // Each later start moves down one place and back by the line, in one pass (see add).
    for (auto later = at; later + 1 != m_starts.end(); ++later)
        *later = later[1] - length;
    m_starts.pop_back();
}

void ListedNames::moveWhile(const std::function<void()> &move, const Meanwhile &meanwhile)
{
    // At a million names the move takes 1 to 1.5 ms, the lines, their starts and their
    // fingerprints after the place going through memory once. A small list stays on this thread,
    // also in a process forked from one with a pool of threads it does not have.
    if (!meanwhile || size() < ParallelFrom) {
        if (meanwhile)
            meanwhile();
        move();
        return;
    }
    QFuture<void> moved = QtConcurrent::run(move);
    meanwhile();
    moved.waitForFinished();
}

QByteArray ListedNames::fileBytes() const
{
    // A first name that itself begins with U+FEFF is written after a byte-order mark: read
    // again, the mark is skipped and the name keeps its own.
    if (m_lines.startsWith(ByteOrderMark))
        return ByteOrderMark.toByteArray() + m_lines;
    return m_lines;
}
