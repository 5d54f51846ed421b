#include "folded_run.h"

#include "byte_text.h"

#include <QChar>
#include <algorithm>
#include <cstring>
#include <execution>
#include <numeric>

namespace {

// Slices small enough that every core gets a few to search, large enough that each is worth a
// task of its own.
constexpr qsizetype ContactsPerSlice = 2048;

// Whether the unit at `i` is a character that stands for a byte that is not UTF-8: U+DC80 to
// U+DCFF where it is no half of a surrogate pair.
bool isEscapedByte(QStringView text, qsizetype i)
{
    const char16_t u = text.utf16()[i];
    return u >= 0xDC80 && u <= 0xDCFF && !(i > 0 && QChar::isHighSurrogate(text.utf16()[i - 1]));
}

bool holdsEscapedByte(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isEscapedByte(text, i))
            return true;
    }
    return false;
}

// Writes the bytes of `text` at `out`, each character that stands for a byte as 0xFF, which no
// UTF-8 holds: a word then never matches it, nor across it, as in the text itself. As long as
// encodedSize(text).
char *putSearchable(QStringView text, char *out)
{
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isEscapedByte(text, i))
            continue;
        out = encodeText(text.sliced(from, i - from), out);
        *out++ = '\xff';
        from = i + 1;
    }
    return encodeText(text.sliced(from), out);
}

bool holds(QByteArrayView text, const QByteArray &word)
{
    return ::memmem(
               text.data(), std::size_t(text.size()), word.constData(), std::size_t(word.size()))
        != nullptr;
}

// Whether the first or last name, the first two lines of `folded`, starts with `word`.
bool nameStartsWith(QByteArrayView folded, const QByteArray &word)
{
    if (folded.startsWith(word))
        return true;
    const qsizetype lastName = folded.indexOf('\n') + 1;
    return lastName > 0 && folded.sliced(lastName).startsWith(word);
}

// Runs `work` on each slice, side by side on oneTBB's threads when there are several.
template <typename Slices, typename Work> void onEverySlice(Slices &slices, Work work)
{
    if (slices.size() == 1)
        work(slices.front());
    else
        std::for_each(std::execution::par, slices.begin(), slices.end(), work);
}

struct Found
{
    std::vector<qsizetype> first, rest;
};

} // namespace

struct FoldedRun::Slice
{
    void fill(const std::vector<Contact> &contacts, qsizetype from, qsizetype count);
    void match(const std::vector<QByteArray> &words, Found &found) const;

    // The position of its first contact among all.
    qsizetype first = 0;
    QByteArray text;
    // Where each contact's text begins in `text`, and the end of the last.
    std::vector<qsizetype> starts;
};

void FoldedRun::Slice::fill(const std::vector<Contact> &contacts, qsizetype from, qsizetype count)
{
    first = from;
    starts.reserve(std::size_t(count + 1));
    qsizetype size = 0;
    for (qsizetype i = first; i < first + count; ++i)
        size += encodedSize(contacts[std::size_t(i)].folded) + 1;
    text.resize(size);
    char *const begin = text.data();
    char *out = begin;
    for (qsizetype i = first; i < first + count; ++i) {
        starts.push_back(out - begin);
        const QString &folded = contacts[std::size_t(i)].folded;
        out = holdsEscapedByte(folded) ? putSearchable(folded, out) : encodeText(folded, out);
        *out++ = '\n';
    }
    starts.push_back(out - begin);
}

void FoldedRun::Slice::match(const std::vector<QByteArray> &words, Found &found) const
{
    const QByteArray &word = words.front();
    const char *const begin = text.constData();
    const qsizetype end = text.size();
    qsizetype contact = 0;
    for (qsizetype from = 0; from < end;) {
        const void *hit = ::memmem(
            begin + from, std::size_t(end - from), word.constData(), std::size_t(word.size()));
        if (!hit)
            break;
        const qsizetype at = static_cast<const char *>(hit) - begin;
        contact = std::upper_bound(starts.begin() + contact, starts.end(), at) - starts.begin() - 1;
        const qsizetype start = starts[std::size_t(contact)];
        // Its text without the line break that ends it.
        const QByteArrayView folded(begin + start, starts[std::size_t(contact) + 1] - start - 1);
        // A word that holds a line break, which no query's does, may run on into the next.
        if (at + word.size() > start + folded.size()) {
            from = at + 1;
            continue;
        }
        if (std::all_of(words.begin() + 1, words.end(),
                [&](const QByteArray &other) { return holds(folded, other); }))
            (nameStartsWith(folded, word) ? found.first : found.rest).push_back(first + contact);
        from = starts[std::size_t(++contact)];
    }
}

FoldedRun::FoldedRun() = default;
FoldedRun::~FoldedRun() = default;
FoldedRun::FoldedRun(FoldedRun &&) noexcept = default;
FoldedRun &FoldedRun::operator=(FoldedRun &&) noexcept = default;

FoldedRun::FoldedRun(const std::vector<Contact> &contacts)
    : m_slices(std::size_t((qsizetype(contacts.size()) + ContactsPerSlice - 1) / ContactsPerSlice))
{
    const qsizetype count = qsizetype(contacts.size());
    onEverySlice(m_slices, [&](Slice &slice) {
        const qsizetype first = qsizetype(&slice - m_slices.data()) * ContactsPerSlice;
        slice.fill(contacts, first, std::min(ContactsPerSlice, count - first));
    });
}

std::optional<std::vector<qsizetype>> FoldedRun::matching(const QStringList &words) const
{
    std::vector<QByteArray> bytes;
    for (const QString &word : words) {
        if (holdsEscapedByte(word))
            return std::nullopt;
        bytes.push_back(bytesFromText(word));
    }
    std::vector<qsizetype> matches;
    if (bytes.empty() || m_slices.empty())
        return matches;
    std::vector<Found> found(m_slices.size());
    onEverySlice(m_slices, [&](const Slice &slice) {
        slice.match(bytes, found[std::size_t(&slice - m_slices.data())]);
    });
    for (const Found &part : found)
        matches.insert(matches.end(), part.first.begin(), part.first.end());
    for (const Found &part : found)
        matches.insert(matches.end(), part.rest.begin(), part.rest.end());
    return matches;
}
