#include "notes_box.h"

#include "field_text.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <algorithm>

namespace {

// The block format property that holds the file's characters in front of a paragraph, where
// they are not CR LF.
constexpr int SeparatorBefore = QTextFormat::UserProperty + 1;

bool holdsBreakOrNul(QStringView text)
{
    return userParagraphs(text).size() > 1 || text.contains(u'\0');
}

} // namespace

NotesBox::NotesBox(QWidget *parent)
    : QPlainTextEdit(parent)
{
}

void NotesBox::setNotes(const QString &notes)
{
    const QList<NotesParagraph> paragraphs = paragraphsOfNotes(notes);
    m_keepsSeparators = std::any_of(paragraphs.cbegin() + 1, paragraphs.cend(),
        [](const NotesParagraph &p) { return p.separatorBefore != PlainParagraphSeparator; });
    if (!m_keepsSeparators) {
        // The document splits CR LF into paragraphs itself, and faster than block by block.
        setPlainText(notes);
        return;
    }
    setPlainText(QString());
    QTextDocument *document = this->document();
    document->setUndoRedoEnabled(false);
    QTextCursor cursor(document);
    cursor.insertText(paragraphs.first().text);
    for (auto paragraph = paragraphs.cbegin() + 1; paragraph != paragraphs.cend(); ++paragraph) {
        QTextBlockFormat format;
        if (paragraph->separatorBefore != PlainParagraphSeparator)
            format.setProperty(SeparatorBefore, paragraph->separatorBefore);
        cursor.insertBlock(format);
        cursor.insertText(paragraph->text);
    }
    document->setUndoRedoEnabled(true);
    document->setModified(false);
    moveCursor(QTextCursor::Start);
}

QString NotesBox::notes() const
{
    // The raw text keeps every character (plain text would turn no-break spaces into spaces);
    // its paragraph marks stand for CR LF unless a paragraph says otherwise.
    if (!m_keepsSeparators)
        return document()->toRawText().replace(QChar::ParagraphSeparator, PlainParagraphSeparator);
    QList<NotesParagraph> paragraphs;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const QVariant separator = block.blockFormat().property(SeparatorBefore);
        paragraphs.append({ block == document()->begin() ? QString()
                : separator.isValid()                    ? separator.toString()
                                                         : PlainParagraphSeparator,
            block.text() });
    }
    return notesText(paragraphs);
}

void NotesBox::keyPressEvent(QKeyEvent *event)
{
    // The document's own Enter copies the paragraph's format, and with it a kept separator;
    // Shift+Enter would insert a line separator that the file does not take for a line break, and
    // Ctrl+Enter would do nothing. Alt and the logo key are left to their shortcuts.
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool enter = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && !(modifiers & (Qt::AltModifier | Qt::MetaModifier));
    const bool typed = !(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (!isReadOnly() && (enter || (typed && holdsBreakOrNul(event->text())))) {
        insertUserText(enter ? QStringView(PlainParagraphSeparator) : QStringView(event->text()));
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void NotesBox::inputMethodEvent(QInputMethodEvent *event)
{
    const QString commit = event->commitString();
    if (isReadOnly() || !holdsBreakOrNul(commit)) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    QInputMethodEvent rest(event->preeditString(), event->attributes());
    rest.setCommitString(QString(), event->replacementStart(), event->replacementLength());
    QPlainTextEdit::inputMethodEvent(&rest);
    insertUserText(commit);
    event->accept();
}

void NotesBox::insertFromMimeData(const QMimeData *source)
{
    if (source->hasText())
        insertUserText(source->text());
}

void NotesBox::insertUserText(QStringView text)
{
    const QStringList paragraphs = userParagraphs(text);
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    cursor.insertText(paragraphs.first());
    for (qsizetype i = 1; i < paragraphs.size(); ++i) {
        cursor.insertBlock(QTextBlockFormat(), cursor.charFormat());
        cursor.insertText(paragraphs[i]);
    }
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
}
