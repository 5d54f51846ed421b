#include "field_text.h"

#include <algorithm>

namespace {

bool isLineEnd(QChar c) { return c == u'\r' || c == u'\n'; }

// What QTextCursor::insertText splits a text at.
bool isDocumentBreak(QChar c)
{
    return isLineEnd(c) || c == QChar::ParagraphSeparator || c == QChar(0xFDD0)
        || c == QChar(0xFDD1);
}

bool isUserBreak(QChar c) { return isDocumentBreak(c) || c == QChar::LineSeparator; }

// The length of the separator starting at `at`: CR LF counts as one.
qsizetype separatorLength(QStringView text, qsizetype at)
{
    return text.mid(at, 2) == u"\r\n" ? 2 : 1;
}

} // namespace

void keepFirstLineOfInsertion(QString &text, int &cursor)
{
    const qsizetype firstBreak
        = std::find_if(text.cbegin(), text.cend(), isLineEnd) - text.cbegin();
    if (firstBreak < text.size()) {
        // The old text held no line break, so the first one is inside the insertion, which ends
        // at the cursor. An input method may leave the cursor elsewhere; then everything from the
        // first to the last line break goes.
        qsizetype end = cursor;
        if (end <= firstBreak)
            end = text.crend() - std::find_if(text.crbegin(), text.crend(), isLineEnd);
        text.remove(firstBreak, end - firstBreak);
        cursor = int(firstBreak);
    }
    for (qsizetype at = text.indexOf(QChar(u'\0')); at >= 0; at = text.indexOf(QChar(u'\0'), at)) {
        text.remove(at, 1);
        if (at < cursor)
            --cursor;
    }
}

QStringList userParagraphs(QStringView text)
{
    QStringList paragraphs(1);
    for (qsizetype at = 0; at < text.size(); ++at) {
        const QChar c = text[at];
        if (isUserBreak(c)) {
            at += separatorLength(text, at) - 1;
            paragraphs.append(QString());
        } else if (c != u'\0') {
            paragraphs.last().append(c);
        }
    }
    return paragraphs;
}

QList<NotesParagraph> paragraphsOfNotes(QStringView notes)
{
    QList<NotesParagraph> paragraphs(1);
    qsizetype start = 0;
    for (qsizetype at = 0; at < notes.size(); ++at) {
        if (!isDocumentBreak(notes[at]))
            continue;
        paragraphs.last().text = notes.mid(start, at - start).toString();
        const qsizetype length = separatorLength(notes, at);
        paragraphs.append({ notes.mid(at, length).toString(), QString() });
        at += length - 1;
        start = at + 1;
    }
    paragraphs.last().text = notes.mid(start).toString();
    return paragraphs;
}

QString notesText(const QList<NotesParagraph> &paragraphs)
{
    QString text;
    for (const NotesParagraph &paragraph : paragraphs)
        text += paragraph.separatorBefore + paragraph.text;
    return text;
}
