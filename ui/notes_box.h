#pragma once

#include <QPlainTextEdit>

// The notes box. Its document holds one paragraph per line of the notes, and a line break that the
// user makes (Enter with any modifier, the line breaks of a pasted, dropped or committed text) is
// always a new paragraph that the file gets as CR LF. Text read from a file keeps every character,
// also those that the document would take for paragraph breaks (U+2029, U+FDD0, U+FDD1): such a
// paragraph remembers the characters it stands for, so Save gives back the file's bytes.
class NotesBox : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit NotesBox(QWidget *parent = nullptr);

    // Shows the notes of an entry file; the undo history starts afresh.
    void setNotes(const QString &notes);
    // The notes as the entry file holds them: lines separated by CR LF.
    QString notes() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    // Paste (keys, context menu), the middle button's paste of the selection and drops all come
    // through here.
    void insertFromMimeData(const QMimeData *source) override;

private:
    // Puts a text of the user's at the cursor, one undo step, its line breaks as new paragraphs.
    void insertUserText(QStringView text);

    // Whether a paragraph that setNotes made stands for something else than CR LF.
    bool m_keepsSeparators = false;
};
