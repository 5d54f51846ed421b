#pragma once

#include "entry_file.h"

#include <QByteArray>
#include <QCollator>
#include <QStringList>

#include <functional>
#include <vector>

struct LoadOrder;

// The names of a list, sorted and no two of them the same contact, held as the bytes a save
// writes: each name encoded and ended by CR LF, in the list's order, in one buffer. A string for
// each name would take three times the memory, and a save writes the buffer as it is.
class ListedNames
{
public:
    // Sorted by `collator`, which ignores letter case; names it finds equal that are different
    // files follow one another in the order of their UTF-16 code units.
    explicit ListedNames(const QCollator &collator);

    // Becomes the lines of `bytes` (split into `lines`) in `order`.
    void assign(
        const QByteArray &bytes, const QList<QByteArrayView> &lines, const LoadOrder &order);

    // Work for the caller's thread while the names after the one added or removed move, which
    // in a large list they do on another; it must not throw.
    using Meanwhile = std::function<void()>;

    // Inserts the name at its place, unless the same contact is listed already; only then
    // `meanwhile` runs.
    void add(const EntryName &name, const Meanwhile &meanwhile = {});
    // The position of the name that is the same contact as `name`, or -1.
    qsizetype indexOf(const EntryName &name) const;
    // Removes the name at `index`, which must be inside the list.
    void removeAt(qsizetype index, const Meanwhile &meanwhile = {});

    const QCollator &collator() const { return m_collator; }
    qsizetype size() const { return qsizetype(m_starts.size()) - 1; }
    EntryName name(qsizetype index) const;
    QStringList names() const;
    // The first index in [from, to) whose name begins with `prefix`, letter case ignored as
    // QString::startsWith ignores it, or -1.
    qsizetype firstStartingWith(QStringView prefix, qsizetype from, qsizetype to) const;
    // The bytes of the file a save writes.
    QByteArray fileBytes() const;

private:
    // The bytes of the name at `index`, without its line break.
    QByteArrayView line(qsizetype index) const;
    // The first index whose name `before` does not put before the one looked for.
    template <typename Before> qsizetype firstNotBefore(Before before) const;
    // Puts the encoded line, with its line break, at `index`.
    void insertLine(qsizetype index, const QByteArray &encoded, quint64 fingerprint);
    // Takes the line at `index` out.
    void removeLine(qsizetype index, quint64 fingerprint);
    // Runs `move` and `meanwhile` side by side when the list is large, else one after the other.
    void moveWhile(const std::function<void()> &move, const Meanwhile &meanwhile);

    QCollator m_collator;
    QByteArray m_lines;
    // Where each line starts in m_lines, and then the end.
    std::vector<qsizetype> m_starts { 0 };
    // The file name fingerprints of the names, sorted: a name whose fingerprint is missing is
    // not listed, wherever the collation would put it.
    std::vector<quint64> m_fingerprints;
};
