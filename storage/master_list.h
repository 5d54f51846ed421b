#pragma once

#include "entry_file.h"

#include <QCollator>
#include <QLocale>
#include <QStringList>

#include <vector>

// The index of all entries: their names, no two of them the same contact, and a name is the same
// contact as another exactly when it names the same file (FileSystem::isSameFileName: letter case
// ignored, nothing else folded). The first spelling of a contact to arrive stays. The names are
// sorted by the collation of `locale` with letter case ignored; names it finds equal that are
// different files follow one another in the order of their UTF-16 code units.
class MasterList
{
public:
    explicit MasterList(const QLocale &locale = QLocale::system().collation());

    // Replaces the list with the lines of the file. If the file cannot be read, the list stays
    // as it was and "Cannot open file <path>" is raised.
    void load(const QString &path);

    // Inserts the name at its place, unless the same contact is listed already.
    void add(const EntryName &name);

    // The position of the name that is the same contact as `name`, or -1.
    qsizetype indexOf(const EntryName &name) const;

    // "List index out of bounds (<index>)" for an index outside the list.
    void removeAt(qsizetype index);

    // Writes one name per line, each ended by CR LF; an empty list is a file of zero bytes.
    void save(const QString &path) const;

    const QStringList &names() const { return m_names; }

private:
    // The list's order: the collation, then the code units.
    int compare(const QString &a, const QString &b) const;

    QCollator m_collator;
    QStringList m_names;
    // The file name fingerprints of the names, sorted: a name whose fingerprint is missing is
    // not listed, wherever the collation would put it.
    std::vector<quint64> m_fingerprints;
};
