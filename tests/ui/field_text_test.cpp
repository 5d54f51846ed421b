/*
 * Checks the rules for line breaks in fields and notes on plain strings, without a window. A
 * single-line field keeps the first line of an insertion, with the cursor moved to match. Text the
 * user enters in the notes is split at every kind of break, and which kind it was is forgotten.
 * Notes split by paragraphsOfNotes keep each break beside the paragraph it starts, so that
 * notesText can join them into the same text again.
 */
#include "field_text.h"

#include <QtTest>

namespace {

// The codec's escapes of the invalid bytes 0x80 and 0xFF, which a literal cannot spell.
const QString Escapes = QString(QChar(0xDC80)) + QChar(0xDCFF);

} // namespace

class FieldTextTest : public QObject
{
    Q_OBJECT
private slots:
    void keepFirstLineOfInsertion_data();
    void keepFirstLineOfInsertion();
    void userParagraphs_data();
    void userParagraphs();
    void paragraphsOfNotes_data();
    void paragraphsOfNotes();
};

// The cursor normally marks the end of the insertion, and the cut runs from the first break up to
// it. If it stands before the breaks, the cut ends after the last break instead: with aX, LF, Y,
// LF, Zb and cursor 1, Z stays and the cursor moves to the cut at 2.
void FieldTextTest::keepFirstLineOfInsertion_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<int>("keptCursor");
    // "ab|cd" with "X\nY" pasted at the bar.
    QTest::newRow("LF in the middle") << "abX\nYcd" << 5 << "abXcd" << 3;
    QTest::newRow("CR LF") << "abX\r\nYcd" << 6 << "abXcd" << 3;
    QTest::newRow("lone CR, three lines") << "X\rY\rZ" << 5 << "X" << 1;
    QTest::newRow("starts with a break") << "ab\nXcd" << 4 << "abcd" << 2;
    QTest::newRow("NUL before the cursor") << QString::fromLatin1("aX\0Yb", 5) << 4 << "aXYb" << 3;
    QTest::newRow("NUL in a later line goes with it")
        << QString::fromLatin1("X\n\0Y", 4) << 4 << "X" << 1;
    // setText and the like put the cursor at the end.
    QTest::newRow("whole text set") << "555 0100\r\n555 0199" << 18 << "555 0100" << 8;
    // An input method that leaves the cursor in front of its commit.
    QTest::newRow("cursor before the break") << "aX\nY\nZb" << 1 << "aXZb" << 2;
    const QString kept = QString::fromUtf16(u"\t\u2028\u2029\u0085\uFEFF\uFDD0\u00A0é") + Escapes;
    QTest::newRow("nothing else changes") << kept << 3 << kept << 3;
}

// The tested function changes text and cursor in place. It needs the leading colons because this
// member has the same name and hides it.
void FieldTextTest::keepFirstLineOfInsertion()
{
    QFETCH(QString, text);
    QFETCH(int, cursor);
    ::keepFirstLineOfInsertion(text, cursor);
    QTEST(text, "kept");
    QTEST(cursor, "keptCursor");
}

void FieldTextTest::userParagraphs_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("paragraphs");
    QTest::newRow("empty") << "" << QStringList { "" };
    QTest::newRow("CR LF, lone CR, lone LF")
        << "a\r\nb\rc\nd" << QStringList { "a", "b", "c", "d" };
    // Only CR followed by LF is one break; in this order they are two, with an empty paragraph
    // between them.
    QTest::newRow("LF CR is two") << "a\n\rb" << QStringList { "a", "", "b" };
    QTest::newRow("separators and frame marks") << QString::fromUtf16(
        u"a\u2028b\u2029c\uFDD0d\uFDD1") << QStringList { "a", "b", "c", "d", "" };
    QTest::newRow("NUL dropped") << QString::fromLatin1("a\0b\r\n\0", 6)
                                 << QStringList { "ab", "" };
    QTest::newRow("tabs and the rest stay")
        << (QString::fromUtf16(u"\t\u0085\uFEFF\u00A0") + Escapes)
        << QStringList { (QString::fromUtf16(u"\t\u0085\uFEFF\u00A0") + Escapes) };
}

void FieldTextTest::userParagraphs()
{
    QFETCH(QString, text);
    QTEST(::userParagraphs(text), "paragraphs");
}

// Each pair holds the break that starts the paragraph, then its text. The first paragraph has no
// break before it, and empty notes still give one pair.
void FieldTextTest::paragraphsOfNotes_data()
{
    QTest::addColumn<QString>("notes");
    QTest::addColumn<QList<NotesParagraph>>("paragraphs");
    QTest::newRow("empty") << "" << QList<NotesParagraph> { { "", "" } };
    QTest::newRow("CR LF lines, the last one empty")
        << "a\r\nb\r\n"
        << QList<NotesParagraph> { { "", "a" }, { "\r\n", "b" }, { "\r\n", "" } };
    QTest::newRow("paragraph separator and frame marks are kept")
        << QString::fromUtf16(u"a\u2029b\uFDD0\uFDD1c")
        << QList<NotesParagraph> { { "", "a" }, { QString(QChar(0x2029)), "b" },
               { QString(QChar(0xFDD0)), "" }, { QString(QChar(0xFDD1)), "c" } };
    QTest::newRow("lone CR and LF are kept")
        << "a\rb\n\rc"
        << QList<NotesParagraph> { { "", "a" }, { "\r", "b" }, { "\n", "" }, { "\r", "c" } };
    QTest::newRow("a line separator is text")
        << QString::fromUtf16(u"a\u2028b\u0085")
        << QList<NotesParagraph> { { "", QString::fromUtf16(u"a\u2028b\u0085") } };
}

void FieldTextTest::paragraphsOfNotes()
{
    QFETCH(QString, notes);
    QFETCH(QList<NotesParagraph>, paragraphs);
    QCOMPARE(::paragraphsOfNotes(notes), paragraphs);
    // Joining the expected pairs must give the notes back exactly, so a break lost or altered in
    // either direction fails the row.
    QCOMPARE(notesText(paragraphs), notes);
}

// No application object is created, as the tested functions work on strings alone.
QTEST_APPLESS_MAIN(FieldTextTest)
#include "field_text_test.moc"
