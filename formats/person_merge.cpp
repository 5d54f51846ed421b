/*
 * Picks the fullest of a person's entries by counting non-empty fields, and folds the others into
 * a copy of it. Texts that find their field taken become note lines, gathered in a separate list
 * that replaces the Notes field at the end.
 */
#include "person_merge.h"

#include "entry_merge.h"
#include "same_person.h"

#include <QStringList>

namespace {

int filledFields(const Entry &entry)
{
    int filled = 0;
    for (const QString &field : entry.fields)
        filled += field.isEmpty() ? 0 : 1;
    return filled;
}

const QString LineBreak = QStringLiteral("\r\n");

// The notes as lines, so that a line is added only where no line of the notes is the same.
class NotesLines
{
public:
    // Splitting an empty text gives one empty line, which would put a line break before the first
    // added line.
    explicit NotesLines(const QString &notes)
        : m_lines(notes.isEmpty() ? QStringList() : notes.split(LineBreak))
    {
    }
    void add(const QString &line)
    {
        if (!line.isEmpty() && !m_lines.contains(line))
            m_lines.append(line);
    }
    QString text() const { return m_lines.join(LineBreak); }

private:
    QStringList m_lines;
};

} // namespace

qsizetype keptEntryOf(const QList<Entry> &entries)
{
    qsizetype kept = 0;
    for (qsizetype k = 1; k < entries.size(); ++k) {
        // Strictly more, so counts of 3, 5, 5 give index 1; an empty list gives 0, which indexes
        // nothing.
        if (filledFields(entries[k]) > filledFields(entries[kept]))
            kept = k;
    }
    return kept;
}

Entry mergedPerson(const Entry &kept, const QList<Entry> &others, const PhoneNumbers &numbers)
{
    Entry merged = kept;
    NotesLines notes(kept[EntryField::Notes]);
    for (const Entry &other : others) {
        for (int k = 0; k < int(EntryField::Notes); ++k) {
            const EntryField field = EntryField(k);
            const QString &text = other[field];
            const bool name = field == EntryField::FirstName || field == EntryField::LastName;
            // Compared with the merged text: once one entry fills an empty field, a later entry's
            // differing text goes to the notes.
            if (text.isEmpty() || sameFieldText(field, merged[field], text, numbers))
                continue;
            // The kept entry's name names its file: another name is only noted.
            if (merged[field].isEmpty() && !name)
                merged[field] = text;
            else
                notes.add(elsewhereLine(field, text));
        }
        for (const QString &line : other[EntryField::Notes].split(LineBreak))
            notes.add(line);
    }
    merged[EntryField::Notes] = notes.text();
    return merged;
}
