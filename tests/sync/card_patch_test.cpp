#include "card_patch.h"

#include <QtTest>

// A push patches the server's own card: these are the cards Radicale would not keep as they were
// written (2.1's encodings), so they are checked byte for byte here rather than on a server.
class CardPatchTest : public QObject
{
    Q_OBJECT
private slots:
    void patchesOnlyChangedProperties_data();
    void patchesOnlyChangedProperties();
};

void CardPatchTest::patchesOnlyChangedProperties_data()
{
    QTest::addColumn<QByteArray>("card");
    QTest::addColumn<QByteArray>("patched");

    // The phone and notes changed, a city added; the name, the second number, the photo (folded,
    // with 2.1's blank line after it) and an X- property stay byte for byte.
    QTest::newRow("vCard 2.1")
        << QByteArray(
               "BEGIN:VCARD\r\nVERSION:2.1\r\n"
               "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller;J=C3=BCrgen;;;\r\n"
               "TEL;CELL;PREF:+49 1\r\nTEL;WORK:+49 2\r\n"
               "NOTE;ENCODING=QUOTED-PRINTABLE:line one=0D=0A=\r\nline two\r\n"
               "PHOTO;ENCODING=BASE64;TYPE=JPEG:AAAA\r\n BBBB\r\n\r\nX-FOO:bar\r\nEND:VCARD\r\n")
        << QByteArray(
               "BEGIN:VCARD\r\nVERSION:2.1\r\n"
               "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller;J=C3=BCrgen;;;\r\n"
               "TEL;CELL;PREF:+49 9\r\nTEL;WORK:+49 2\r\n"
               "NOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:Gr=C3=BC=C3=9Fe=0D=0Aline two\r\n"
               "PHOTO;ENCODING=BASE64;TYPE=JPEG:AAAA\r\n BBBB\r\n\r\nX-FOO:bar\r\n"
               "ADR;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:;;;K=C3=B6ln;;;\r\nEND:VCARD\r\n");
    // Folded at 75 octets, a fax added as text, the tel: URI kept a URI.
    const QByteArray card4(
        "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Jürgen Müller\r\nN:Müller;Jürgen;;;\r\n"
        "TEL;VALUE=uri;TYPE=cell,pref:tel:+49 1\r\nNOTE:line one\\nline two\r\n"
        "X-LONG:folded\r\n  here\r\nEND:VCARD\r\n");
    const QByteArray patched4(
        "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Jürgen Müller\r\nN:Müller;Jürgen;;;\r\n"
        "TEL;VALUE=uri;TYPE=cell,pref:tel:+49 9\r\n"
        "NOTE:Grüße\\nline two\r\nX-LONG:folded\r\n  here\r\n"
        "ADR:;;;Köln;;;\r\nTEL;VALUE=text;TYPE=fax:+49 3\r\nEND:VCARD\r\n");
    QTest::newRow("vCard 4.0") << card4 << patched4;
    // As a multiget's XML gives it, every line break a lone LF: the patch is CR LF throughout.
    QTest::newRow("vCard 4.0, lines ended by LF")
        << QByteArray(card4).replace("\r\n", "\n") << patched4;
}

void CardPatchTest::patchesOnlyChangedProperties()
{
    QFETCH(QByteArray, card);
    QFETCH(QByteArray, patched);
    Entry fields = readServerCard(card).entry;
    fields[EntryField::Phone] = QStringLiteral("+49 9");
    fields[EntryField::City] = QStringLiteral("Köln");
    fields[EntryField::Notes] = QStringLiteral("Grüße\r\nline two");
    if (card.contains("VERSION:4.0"))
        fields[EntryField::Fax] = QStringLiteral("+49 3");
    QCOMPARE(patchedCard(card, fields), patched);
    QCOMPARE(readServerCard(patched).entry.fields, fields.fields);
    // Nothing changed is nothing patched.
    QCOMPARE(patchedCard(patched, fields), patched);
}

QTEST_GUILESS_MAIN(CardPatchTest)
#include "card_patch_test.moc"
