/*
 * Checks, on tables of raw bytes, how a text is cut into lines, how lines are put together again,
 * and how bytes become text and back. Each `_data` function fills a table, and Qt Test runs the
 * function of the same name once per row, where QFETCH takes the values by column name and type.
 * The tests share no state, so a new case only needs a new row.
 */
#include "byte_text.h"
#include "text_lines.h"

#include <QtTest>

class TextLinesTest : public QObject
{
    Q_OBJECT
private slots:
    void splitsByTheLineRule_data();
    void splitsByTheLineRule();
    void writesEveryLineWithCrLf();
    void decodesAndEncodesLosslessly_data();
    void decodesAndEncodesLosslessly();
};

void TextLinesTest::splitsByTheLineRule_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<QByteArray>>("lines");
    using L = QList<QByteArray>;
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << L { "a", "b" };
    QTest::newRow("lone CR") << QByteArray("a\rb\r") << L { "a", "b" };
    QTest::newRow("lone LF") << QByteArray("a\nb\n") << L { "a", "b" };
    // CR and LF make one break only in that order: here LF ends "a" and CR ends an empty line.
    QTest::newRow("LF CR ends two lines") << QByteArray("a\n\rb") << L { "a", "", "b" };
    // The length is given because QByteArray would otherwise stop at the NUL, and the row would
    // test only "a\r\nb".
    QTest::newRow("NUL ends the text") << QByteArray("a\r\nb\0c\r\nd\r\n", 11) << L { "a", "b" };
    QTest::newRow("NUL first") << QByteArray("\0a\r\n", 4) << L {};
    QTest::newRow("no final break") << QByteArray("a\r\nb") << L { "a", "b" };
    QTest::newRow("empty file") << QByteArray() << L {};
    QTest::newRow("one break") << QByteArray("\r\n") << L { "" };
    // Four breaks: CR LF, CR LF, LF, CR.
    QTest::newRow("empty lines count") << QByteArray("\r\n\r\n\n\r") << L { "", "", "", "" };
    QTest::newRow("CR CR LF") << QByteArray("a\r\r\nb") << L { "a", "", "b" };
    // A byte-order mark is a signature at the very start, and text anywhere else.
    QTest::newRow("byte-order mark first") << QByteArray("\xEF\xBB\xBF"
                                                         "a\r\nb")
                                           << L { "a", "b" };
    QTest::newRow("byte-order mark alone") << QByteArray("\xEF\xBB\xBF") << L {};
    QTest::newRow("byte-order mark before a break")
        << QByteArray("\xEF\xBB\xBF\r\na") << L { "", "a" };
    // The literal is split because a hex escape takes in every hex digit that follows, and "b" is
    // one.
    QTest::newRow("byte-order mark later") << QByteArray("a\r\n\xEF\xBB\xBF"
                                                         "b")
                                           << L { "a",
                                                  "\xEF\xBB\xBF"
                                                  "b" };
    // Only the first three bytes are dropped; the second mark stays in the line.
    QTest::newRow("two byte-order marks") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF"
                                                        "a")
                                          << L { "\xEF\xBB\xBF"
                                                 "a" };
    QTest::newRow("part of a byte-order mark") << QByteArray("\xEF\xBB"
                                                             "a")
                                               << L { "\xEF\xBB"
                                                      "a" };
}

void TextLinesTest::splitsByTheLineRule()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<QByteArray>, lines);
    QList<QByteArray> found;
    // The views own no bytes, so each is copied for the comparison.
    for (QByteArrayView line : splitLines(bytes))
        found.append(line.toByteArray());
    QCOMPARE(found, lines);
}

void TextLinesTest::writesEveryLineWithCrLf()
{
    // A break ends each line rather than separating two, so no lines and one empty line give
    // different bytes.
    QCOMPARE(bytesOfLines({}), QByteArray());
    QCOMPARE(bytesOfLines({ QString() }), QByteArray("\r\n"));
    QCOMPARE(
        bytesOfLines({ "a", "", QString::fromUtf8("ü") }), QByteArray("a\r\n\r\n\xC3\xBC\r\n"));
}

// A byte that is not part of valid UTF-8 becomes the lone surrogate U+DC00 plus its value, as FC
// becomes U+DCFC.
void TextLinesTest::decodesAndEncodesLosslessly_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("ascii") << QByteArray("Smith-John") << QStringLiteral("Smith-John");
    QTest::newRow("utf-8") << QByteArray("M\xC3\xBCller \xE2\x82\xAC \xF0\x9F\x98\x80")
                           << QString::fromUtf8("Müller € 😀");
    QTest::newRow("windows-1252") << QByteArray("M\xFCller") << QString::fromUtf16(u"M\xDCFCller");
    QTest::newRow("lone continuation") << QByteArray("\x80") << QString(QChar(0xDC80));
    QTest::newRow("truncated sequence")
        << QByteArray("\xE2\x82") << QString::fromUtf16(u"\xDCE2\xDC82");
    // Read as "/", these two bytes would come back as the single byte 2F.
    QTest::newRow("overlong slash")
        << QByteArray("\xC0\xAF") << QString::fromUtf16(u"\xDCC0\xDCAF");
    // Surrogates are refused as input too: ED B2 80 taken as U+DC80 would be written back as 80.
    QTest::newRow("encoded surrogate")
        << QByteArray("\xED\xA0\x80") << QString::fromUtf16(u"\xDCED\xDCA0\xDC80");
    QTest::newRow("above U+10FFFF")
        << QByteArray("\xF4\x90\x80\x80") << QString::fromUtf16(u"\xDCF4\xDC90\xDC80\xDC80");
    // U+FEFF is text like any other, also first (QString::fromUtf16 and fromUcs4 would drop it).
    QTest::newRow("byte order marks") << QByteArray("\xEF\xBB\xBFSmith\xEF\xBB\xBF")
                                      << QChar(0xFEFF) + QStringLiteral("Smith") + QChar(0xFEFF);
    // The emoji ends in a low surrogate of its own, which must not be taken for an escaped byte.
    QTest::newRow("escape after astral")
        << QByteArray("\xF0\x9F\x98\x80\xFF") << QString::fromUtf8("😀") + QChar(0xDCFF);
}

void TextLinesTest::decodesAndEncodesLosslessly()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(textFromBytes(bytes), text);
    QCOMPARE(bytesFromText(text), bytes);
}

QTEST_APPLESS_MAIN(TextLinesTest)
#include "text_lines_test.moc"
