#pragma once

#include <QList>
#include <QString>
#include <QStringView>

// The rules for text on its way into the entry controls. An entry file ends its lines with CR or
// LF and its text with a NUL, so neither may reach a single-line field, and a line break the user
// makes in the notes must be one the file can hold: CR LF.

// `text` is a single-line field's whole text right after an insertion that ended at `cursor`, and
// held no CR or LF before it. Keeps the inserted text up to its first line break, as a single-line
// edit box keeps the first line of a pasted text, drops every NUL and moves `cursor` with the
// text. Everything else stays as it is.
void keepFirstLineOfInsertion(QString &text, int &cursor);

// The paragraphs of a text that the user hands the notes box (typed, pasted, dropped, an input
// method's commit): every CR LF, lone CR, lone LF, line separator (U+2028) and paragraph separator
// (U+2029) ends one, as do the frame marks U+FDD0 and U+FDD1 that the box's document would turn
// into paragraphs of its own; NULs are dropped. One paragraph at least, an empty one for "".
QStringList userParagraphs(QStringView text);

// A paragraph of the notes as an entry file holds them, with the characters that separate it from
// the one before: empty for the first, else CR LF or one of the characters that the box's
// document takes for a paragraph break (CR, LF, U+2029, U+FDD0, U+FDD1).
struct NotesParagraph
{
    QString separatorBefore;
    QString text;

    bool operator==(const NotesParagraph &) const = default;
};

// The paragraphs in which the notes box shows `notes`; notesText of them gives back `notes`.
QList<NotesParagraph> paragraphsOfNotes(QStringView notes);
QString notesText(const QList<NotesParagraph> &paragraphs);

// The separator of a paragraph that the user starts.
inline const QString PlainParagraphSeparator = QStringLiteral("\r\n");
