#pragma once

#include "entry_file.h"

#include <QCollator>
#include <QLocale>
#include <QStringList>

// The index of all entries: their names, kept sorted by the locale's collation with letter case
// ignored, no two of them equal under it. The first of equal names to arrive stays.
class MasterList
{
public:
    explicit MasterList(const QLocale &locale = QLocale::system());

    // Replaces the list with the lines of the file. If the file cannot be read, the list stays
    // as it was and "Cannot open file <path>" is raised.
    void load(const QString &path);

    // Inserts the name at its place, unless an equal name is listed already.
    void add(const EntryName &name);

    // The position of the name equal to `name`, or -1.
    qsizetype indexOf(const EntryName &name) const;

    // "List index out of bounds (<index>)" for an index outside the list.
    void removeAt(qsizetype index);

    // Writes one name per line, each ended by CR LF; an empty list is a file of zero bytes.
    void save(const QString &path) const;

    const QStringList &names() const { return m_names; }

private:
    // The first position whose name is not less than `name`.
    qsizetype lowerBound(const QString &name) const;
    bool equal(qsizetype index, const QString &name) const;

    QCollator m_collator;
    QStringList m_names;
};
