/*
 * Turns vCard and CSV bytes into entries and compares their fields with the expected ones, then
 * goes the other way and checks that a written card reads back. The helpers at the top do the
 * mapping: bytes go through a reader, each card or row becomes a CardEntry, and its entry is
 * flattened to a list of fields. Most readers are also fed in small pieces, since a result must
 * not depend on where the input is cut. Telling formats apart by content, faults in cards and the
 * UID of a contact have tests of their own. Most tests are a pair, a _data function with the rows
 * and a function that runs for each.
 */
#include "card_entry.h"
#include "card_format.h"
#include "card_uid.h"
#include "csv_reader.h"
#include "file_names.h"
#include "other_programs_csv.h"
#include "tovrin_csv.h"
#include "vcard_reader.h"
#include "vcard_writer.h"

#include <QFile>
#include <QtTest>

namespace {

using Fields = QStringList;

QByteArray fixture(const QString &name)
{
    // Opened without QIODevice::Text, so the bytes come as they are, CR LF included; the tests on
    // line ends and soft breaks need that.
    QFile file(QStringLiteral(TOVRIN_CARD_FIXTURES "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

// The order is first name, last name, two address lines, city, state, zip, phone, fax, e-mail,
// notes. The expected lists below are written in it, and entryOf reads it back.
Fields fieldsOf(const Entry &entry) { return Fields(entry.fields.begin(), entry.fields.end()); }

// The entries a file's cards become; cards that are empty or faulty are left out.
QList<Fields> entriesOf(const QByteArray &bytes, qsizetype piece = 0)
{
    // A piece other than 0 is the number of bytes the reader is given at a time.
    QList<Fields> entries;
    for (const VCard &card : readVCards(bytes, piece)) {
        const CardEntry mapped = entryFromCard(card);
        // The two conditions come from different steps: the fault is found in reading the card,
        // the emptiness in mapping it.
        if (card.fault.isEmpty() && !mapped.empty)
            entries.append(fieldsOf(mapped.entry));
    }
    return entries;
}

// The entries of another program's CSV, as import maps them; rows that name nothing are left out.
QList<Fields> csvEntriesOf(const QByteArray &bytes, qsizetype piece = 0)
{
    const QList<CsvRecord> records = readCsvRecords(bytes, piece);
    // One flag serves the whole file: it goes to ofHeader with the header and then to rowText with
    // every row, so that all text is decoded alike.
    bool windows1252 = false;
    const OtherProgramsCsv columns
        = OtherProgramsCsv::ofHeader(records.front().fields, windows1252);
    QList<Fields> entries;
    // Record 0 is the header and names the columns; the contacts begin at 1. The bytes must
    // therefore hold at least a header, or front() above has nothing to give.
    for (qsizetype k = 1; k < records.size(); ++k) {
        const CardEntry mapped
            = columns.entryOf(OtherProgramsCsv::rowText(records[k].fields, windows1252));
        if (!mapped.empty)
            entries.append(fieldsOf(mapped.entry));
    }
    return entries;
}

// The reverse of fieldsOf. The list may be shorter than an entry but not longer, as the loop does
// not check the index.
Entry entryOf(const Fields &fields)
{
    Entry entry;
    for (qsizetype k = 0; k < fields.size(); ++k)
        entry.fields[std::size_t(k)] = fields[k];
    return entry;
}

} // namespace

// The class has no fields and no init, so no test leaves anything behind for another and each can
// be run alone.
class CardsReaderTest : public QObject
{
    Q_OBJECT
private slots:
    void readsWhatExportersWrite_data();
    void readsWhatExportersWrite();
    void emptyValuesNameNothing();
    void mappedCardsReadBack_data();
    void mappedCardsReadBack();
    void fullNameThatSaysMoreIsKept();
    void countsWhatIsNotKept();
    void faultyCardsAreNamed_data();
    void faultyCardsAreNamed();
    void tellsTheFormatByContent_data();
    void tellsTheFormatByContent();
    void readsCsvRecords_data();
    void readsCsvRecords();
    void writesVCardThreeFolded();
    void writtenCardsReadBack_data();
    void writtenCardsReadBack();
    void readsOtherProgramsCsv_data();
    void readsOtherProgramsCsv();
    void initialsThatRestateTheNameAreLeftOut();
    void uidFollowsTheSameContactRule_data();
    void uidFollowsTheSameContactRule();
};

void CardsReaderTest::readsWhatExportersWrite_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QList<Fields>>("entries");
    // Notes are lines joined by CR LF. The card's own note comes first, then a line with a label
    // for each value that has no field of its own or whose field is taken.
    const QString n = QStringLiteral("\r\n");

    // The mobile and the fax number take the two number fields, so the home number goes to the
    // notes with its kind in brackets. The photo leaves no trace in the entry.
    QTest::newRow("Android 2.1: quoted-printable UTF-8, soft breaks, bare types, photo")
        << "android-21.vcf"
        << QList<Fields> { { "Jürgen", "Müller", "Gartenstraße 5", "", "Berlin", "", "10115",
               "+49 151 2345678", "030 654321", "juergen@example.org",
               "Kennt uns vom Chor" + n
                   + "Geburtstag im März, Blumen mitbringen und nicht zu spät kommen bitte" + n
                   + "Phone (home): 030 123456" + n + "Country: Deutschland" + n
                   + "X-ANDROID-CUSTOM: vnd.android.cursor.item/nickname;Jogi;1;;;;;;;;;;;;;" } };
    // The second line of the street becomes the second address line. The first e-mail address
    // fills the field, and the one for work is kept in the notes.
    QTest::newRow("iPhone 3.0: groups, type lists, street of two lines, base64 photo")
        << "iphone-30.vcf"
        << QList<Fields> { { "Siobhán", "O'Neill", "12 Quay Street", "Apartment 3", "Galway",
               "Co. Galway", "H91 X2Y3", "+353 87 123 4567", "+353 1 765 4321",
               "siobhan@example.ie",
               "Prefers texts, not calls" + n + "Allergic to nuts" + n
                   + "Organization: Harbour Lights Ltd" + n + "Title: Lighthouse keeper" + n
                   + "X-ABLabel: _$!<Other>!$_" + n + "E-mail (work): s.oneill@example.com" + n
                   + "Country: Ireland" + n + "X-ABADR: ie" + n + "Birthday: 1985-03-17" } };
    // The address marked PREF fills the address fields and the home address becomes one line of
    // the notes, its parts joined by commas.
    QTest::newRow("Outlook 2.1: CHARSET=Windows-1252, PREF address, soft break in the notes")
        << "outlook-21.vcf"
        << QList<Fields> { { "Émile", "Lefèvre", "4410 Harbor Way", "", "Tacoma", "WA", "98402",
               "(425) 555-0143", "(425) 555-0144", "emile.lefevre@example.com",
               "Night shift only." + n + "Café order: black, no sugar." + n
                   + "Organization: Contoso Freight, Logistics" + n + "Title: Dispatcher" + n
                   + "Phone (home): (425) 555-0199" + n + "Country: United States of America" + n
                   + "Label (work): 4410 Harbor Way, Tacoma, WA 98402, United States of America" + n
                   + "Address (home): 12 Elm Row, Back door, Olympia, WA, 98501" + n
                   + "X-MS-OL-DEFAULT-POSTAL-ADDRESS: 2" } };
    // The comma in the street is escaped, so it is part of the text and the street stays on one
    // line. Tomasz has a first name only and keeps it there; his last name is empty.
    QTest::newRow("Gmail 3.0: escaped comma, semicolon and colon, a first name only")
        << "gmail-30.vcf"
        << QList<Fields> {
               { "Priya", "Raman", "221 MG Road, 2nd Floor", "", "Bengaluru", "Karnataka", "560001",
                   "+91 98450 12345", "", "priya.raman@example.net",
                   "Met at PyCon; owes me a book" + n + "Call after 6pm" + n
                       + "E-mail (work): praman@example.org" + n + "Country: India" + n
                       + "Web page: https://priya.example.net" + n + "X-ABLabel: _$!<HomePage>!$_"
                       + n + "Categories: myContacts,Friends" },
               { "Tomasz", "", "", "", "", "", "", "+48 22 123 45 67", "", "",
                   "Categories: myContacts" },
           };
    // With N empty the company's name goes into the last name. The first card keeps an
    // Organization line as well, since the department, Sales, would be lost without it; the second
    // has nothing to add.
    QTest::newRow("Mac Address Book 3.0, LF only: company cards with an empty N")
        << "macab-30.vcf"
        << QList<Fields> {
               { "", "Acme Widgets", "", "", "", "", "", "+1 (555) 010-2030", "",
                   "sales@acme.example",
                   "Organization: Acme Widgets, Sales" + n + "X-ABLabel: main" },
               { "", "Blue Door Bakery", "", "", "", "", "", "555-0177", "", "", "" },
           };
    // The extended address, Building B, takes the second address line. A pager is not taken for
    // the phone or the fax and goes to the notes.
    QTest::newRow("Evolution 3.0: folded note, extended address, fax and pager")
        << "evolution-30.vcf"
        << QList<Fields> { { "Aiko", "Nakamura", "2-1-1 Marunouchi", "Building B", "Chiyoda-ku",
               "Tokyo", "100-0005", "+81 3 1234 5678", "+81 3 8765 4321",
               "aiko.nakamura@example.jp",
               "This note is long enough that Evolution folds it onto a second line at "
               "seventy-five octets, with a space."
                   + n + "X-EVOLUTION-FILE-AS: Nakamura, Aiko" + n + "Nickname: Ai" + n
                   + "Phone (pager): +81 90 0000 1111" + n + "Country: Japan" } };
    // The numbers come without their tel: scheme but with the hyphens of the URI. The address in
    // Madrid with PREF=1 wins, and the other is kept whole in the notes.
    QTest::newRow("Thunderbird 4.0: PREF=1, VALUE=uri tel:, the preferred of two addresses")
        << "thunderbird-40.vcf"
        << QList<Fields> { { "Ana María", "Gómez Ruiz", "Paseo de la Castellana 200", "", "Madrid",
               "", "28046", "+34-600-123-456", "+34-91-765-43-21", "ana.gomez@example.es",
               "Speaks Catalan too." + n + "Best reached by e-mail." + n
                   + "E-mail (work): agomez@example.com" + n + "Phone (work): +34 91 123 45 67" + n
                   + "Address (home): Calle Mayor 10, 3º B, Madrid, Madrid, 28013, España" + n
                   + "Country: España" + n + "Anniversary: 20150620" + n
                   + "Web page (work): https://example.es/ana" } };
    // A byte-order mark, lower case, blank lines, a tab fold, padded values, and every fallback
    // for the name: FN of three words and of one, the e-mail, the phone; the empty card is skipped.
    QTest::newRow("names from FN, e-mail and phone; lower case, BOM, tab fold")
        << "quirks.vcf"
        << QList<Fields> {
               { "Mary Grace", "Hopper", "", "", "", "", "", "", "", "", "" },
               { "", "only.mail@example.com", "", "", "", "", "", "", "", "only.mail@example.com",
                   "" },
               { "", "555 0101", "", "", "", "", "", "555 0101", "", "", "" },
               { "", "Cher", "", "", "", "", "", "", "", "", "" },
               { "Ada", "Lovelace", "", "", "", "", "", "020 7946 0000", "", "",
                   "first part split by a tab continued here" },
           };
}

void CardsReaderTest::readsWhatExportersWrite()
{
    QFETCH(QString, file);
    QFETCH(QList<Fields>, entries);
    const QByteArray bytes = fixture(file);
    QCOMPARE(entriesOf(bytes), entries);
    // The same when the bytes arrive one by one, or in pieces that split CR LF and soft breaks.
    QCOMPARE(entriesOf(bytes, 1), entries);
    QCOMPARE(entriesOf(bytes, 7), entries);
}

void CardsReaderTest::emptyValuesNameNothing()
{
    // Each empty value must be passed over as if it were absent: the blank FN gives no name, and
    // the empty preferred TEL does not keep the second one out. The organization has no first
    // part, so only x is left, and the last name falls back to the phone, trimmed to 555.
    const QByteArray card = "BEGIN:VCARD\r\nN:;;;;\r\nFN: \r\nORG:;x\r\nEMAIL:\r\nTEL;PREF:\r\n"
                            "TEL: 555 \r\nEND:VCARD\r\n";
    const QList<Fields> expected { { "", "555", "", "", "", "", "", "555", "", "",
        "Organization: x" } };
    QCOMPARE(entriesOf(card), expected);
    // With nothing but blank values the card is empty and gives no entry at all.
    QCOMPARE(entriesOf("BEGIN:VCARD\r\nEMAIL: \r\nTEL:\r\nEND:VCARD\r\n"), QList<Fields>());
}

// Cards whose values other programs write loosely map to an entry that, exported and read
// again, stays the same.
void CardsReaderTest::mappedCardsReadBack_data()
{
    QTest::addColumn<QByteArray>("card");
    QTest::addColumn<Fields>("fields");
    // The second number has the scheme twice, once in capitals and with a space between. Taking
    // off just one would leave tel:+1-556, which would change again when the exported card is
    // read.
    QTest::newRow("the tel: scheme, once and twice")
        << QByteArray("BEGIN:VCARD\r\nN:Lee;Ann\r\nTEL;VALUE=uri:tel:+1-555\r\n"
                      "TEL;TYPE=fax;VALUE=uri:TEL: tel:+1-556\r\nEND:VCARD\r\n")
        << Fields { "Ann", "Lee", "", "", "", "", "", "+1-555", "+1-556", "", "" };
    // The full name is kept whole in the notes, since it says more than the two names.
    QTest::newRow("a form feed before the last name")
        << QByteArray("BEGIN:VCARD\r\nFN:Ada \x0cLovelace\r\nEND:VCARD\r\n")
        << Fields { "Ada", "Lovelace", "", "", "", "", "", "", "", "",
               "Full name: Ada \x0cLovelace" };
    // The comma between the two parts of the street is not escaped, so it separates them, and each
    // gets an address line. The country has no field and goes to the notes.
    QTest::newRow("a 4.0 street list")
        << QByteArray(
               "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Lind;Åsa;;;\r\n"
               "ADR;TYPE=home:;;Storgatan 1,Lägenhet 4;Stockholm;;11122;Sweden\r\nEND:VCARD\r\n")
        << Fields { "Åsa", "Lind", "Storgatan 1", "Lägenhet 4", "Stockholm", "", "11122", "", "",
               "", "Country: Sweden" };
    // The first part fills line one. Line two takes the rest, joined by commas, with the extended
    // address last: "Trappa 2, vänster", "Lgh 4", "Hus B". The escaped comma belongs to its part
    // and does not split it.
    QTest::newRow("a street list of three, an escaped comma, an extended address")
        << QByteArray(
               "BEGIN:VCARD\r\nN:Lind;Åsa;;;\r\n"
               "ADR:;Hus B;Storgatan 1,Trappa 2\\, vänster,Lgh 4;Stockholm;;;\r\nEND:VCARD\r\n")
        << Fields { "Åsa", "Lind", "Storgatan 1", "Trappa 2, vänster, Lgh 4, Hus B", "Stockholm",
               "", "", "", "", "", "" };
    // KIND:org keeps the name in one piece. Read as a person's, it would be split into Förening
    // and Exempel.
    QTest::newRow("KIND:org") << QByteArray(
        "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:org\r\nFN:Förening Exempel\r\nEND:VCARD\r\n")
                              << Fields { "", "Förening Exempel", "", "", "", "", "", "", "", "",
                                     "" };
    // Without KIND, the full name being the same as the organization tells that it is no person's.
    // It is not repeated in the notes, as it would say nothing new.
    QTest::newRow("no person in N, FN the same as ORG") << QByteArray(
        "BEGIN:VCARD\r\nN:;;;;\r\nFN:Förening Exempel\r\nORG:Förening Exempel\r\n"
        "END:VCARD\r\n") << Fields { "", "Förening Exempel", "", "", "", "", "", "", "", "", "" };
    // The company takes the last name although N names a person, and the person's name is kept in
    // the notes.
    QTest::newRow("X-ABShowAs:COMPANY with a person in N")
        << QByteArray("BEGIN:VCARD\r\nN:Doe;Jane;;;\r\nFN:Jane Doe\r\nORG:Acme Inc;Sales\r\n"
                      "X-ABShowAs:COMPANY\r\nEND:VCARD\r\n")
        << Fields { "", "Acme Inc", "", "", "", "", "", "", "", "",
               "Name: Doe, Jane\r\nFull name: Jane Doe\r\nOrganization: Acme Inc, Sales" };
    // The no-break space is trimmed off the last name as the form feed is above. Since the full
    // name then differs from the two names put together, it is kept as it was.
    QTest::newRow("a no-break space before the last name")
        << QByteArray("BEGIN:VCARD\r\nFN:Ada \xC2\xA0Lovelace\r\nEND:VCARD\r\n")
        << Fields { "Ada", "Lovelace", "", "", "", "", "", "", "", "",
               "Full name: Ada \u00A0Lovelace" };
}

void CardsReaderTest::mappedCardsReadBack()
{
    QFETCH(QByteArray, card);
    QFETCH(Fields, fields);
    const QList<Fields> mapped = entriesOf(card);
    // Without this a card that gave no entry would skip the loop and pass.
    QVERIFY(!mapped.isEmpty());
    for (const Fields &entry : mapped) {
        QCOMPARE(entry, fields);
        // Exports the mapped entry and reads that card again. Comparing with a list of one also
        // makes sure that it comes back as a single entry.
        QCOMPARE(entriesOf(vCardOfEntry(entryOf(entry))), QList<Fields> { fields });
    }
}

void CardsReaderTest::fullNameThatSaysMoreIsKept()
{
    const QByteArray card = "BEGIN:VCARD\r\nN:Smith;John;Quincy;Dr.;Jr.\r\n"
                            "FN:Dr. John Quincy Smith Jr.\r\nEND:VCARD\r\n";
    // There is no field for the middle name, the prefix or the suffix. The full name says more
    // than "John Smith", so one line of notes keeps all three.
    const QList<Fields> expected { { "John", "Smith", "", "", "", "", "", "", "", "",
        "Full name: Dr. John Quincy Smith Jr." } };
    QCOMPARE(entriesOf(card), expected);
}

void CardsReaderTest::countsWhatIsNotKept()
{
    const QList<VCard> cards = readVCards(fixture("iphone-30.vcf"));
    QCOMPARE(cards.size(), 1);
    // A property that the entry does not take over is reported by its name, so that an import can
    // tell what was lost.
    QCOMPARE(entryFromCard(cards.front()).notKept, QByteArrayList({ "PHOTO" }));
    const QList<VCard> empty = readVCards(fixture("quirks.vcf"));
    // The reader returns the empty card too, which entriesOf leaves out: six cards here, five
    // entries in the row for quirks.vcf.
    QCOMPARE(empty.size(), 6);
    // A photo alone does not make a contact: the fourth card is empty and still reports its PHOTO
    // as not kept.
    QVERIFY(entryFromCard(empty[3]).empty);
    QCOMPARE(entryFromCard(empty[3]).notKept, QByteArrayList({ "PHOTO" }));
}

void CardsReaderTest::faultyCardsAreNamed_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("name");
    const QByteArray n = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;Jane;;;\r\n";
    // The = at the end of the line promises that the value goes on, but the file ends there. That
    // is reported in place of the missing END:VCARD.
    QTest::newRow("end of file inside a soft break")
        << n + "NOTE;ENCODING=QUOTED-PRINTABLE:first line=0D=0A=\r\n"
        << "ends inside a quoted-printable soft line break"
        << "Doe-Jane";
    QTest::newRow("no END:VCARD at the end") << n + "TEL:1\r\n"
                                             << "is not ended by END:VCARD"
                                             << "Doe-Jane";
    // The soft break joins the next line to the note, so END:VCARD becomes text and the card is
    // still open when another BEGIN:VCARD comes. The first card gets the fault.
    QTest::newRow("a soft break swallows END:VCARD, then the next card begins")
        << n + "NOTE;QUOTED-PRINTABLE:x=\r\nEND:VCARD\r\n" + n + "END:VCARD\r\n"
        << "is not ended by END:VCARD"
        << "Doe-Jane";
    // E9 opens a sequence of three bytes in UTF-8, and the CR after it cannot continue one.
    QTest::newRow("invalid UTF-8") << n + "NOTE:caf\xE9\r\nEND:VCARD\r\n"
                                   << "holds text that is not valid UTF-8 (line 4)"
                                   << "Doe-Jane";
    QTest::newRow("a CHARSET iconv does not know")
        << n + "ORG;CHARSET=X-NO-SUCH-SET:Acme\r\nEND:VCARD\r\n"
        << "names a character set this system does not know, CHARSET=X-NO-SUCH-SET (line 4)"
        << "Doe-Jane";
    // In Shift_JIS 81 is the first byte of a pair, and the value ends before the second.
    QTest::newRow("text not valid in its CHARSET")
        << n + "ORG;CHARSET=Shift_JIS:\x81\r\nEND:VCARD\r\n"
        << "holds text that is not valid Shift_JIS (line 4)"
        << "Doe-Jane";
}

void CardsReaderTest::faultyCardsAreNamed()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, fault);
    QFETCH(QString, name);
    const QList<VCard> cards = readVCards(bytes);
    QVERIFY(!cards.isEmpty());
    QCOMPARE(cards.front().fault, fault);
    // Cards and lines are both counted from 1.
    QCOMPARE(cards.front().number, 1);
    QCOMPARE(cards.front().line, 1);
    // A faulty card is still mapped as far as it was read, so a message can say whose card it is.
    // The name is the last name, a hyphen and the first name.
    QCOMPARE(entryFromCard(cards.front()).entry.name(), name);
}

void CardsReaderTest::tellsTheFormatByContent_data()
{
    QTest::addColumn<QByteArray>("start");
    // Tells whether the bytes are the whole input. If not, a beginning that could still become one
    // format or another has to be left undecided.
    QTest::addColumn<bool>("complete");
    QTest::addColumn<int>("format");
    QTest::newRow("vCard") << QByteArray("BEGIN:VCARD\r\n") << true << int(CardFormat::VCard);
    // The byte-order mark, blank lines and lines of spaces are passed over before the first word
    // is looked at, and its letter case does not count.
    QTest::newRow("vCard after BOM and blank lines, lower case")
        << QByteArray("\xEF\xBB\xBF\r\n  \r\nbegin:vcard\n") << true << int(CardFormat::VCard);
    QTest::newRow("CSV header") << TovrinCsv::header() << true << int(CardFormat::TovrinCsv);
    QTest::newRow("CSV header with LF")
        << TovrinCsv::header().replace("\r\n", "\n") << true << int(CardFormat::TovrinCsv);
    // Begins just as Tovrin's own header does, but the line ends after two columns, so it is
    // another program's.
    QTest::newRow("another header")
        << QByteArray("First Name,Last Name\r\n") << true << int(CardFormat::OtherProgramsCsv);
    // Anything that is neither a card nor Tovrin's header counts as another program's CSV, even
    // plain text or nothing at all; formatOf does not reject input here.
    QTest::newRow("text") << QByteArray("hello\n") << true << int(CardFormat::OtherProgramsCsv);
    QTest::newRow("empty") << QByteArray() << true << int(CardFormat::OtherProgramsCsv);
    QTest::newRow("beginning of a card, more to come")
        << QByteArray("BEGIN:VC") << false << int(CardFormat::Undecided);
    // Could go on as Tovrin's header or as another one, so more bytes are needed.
    QTest::newRow("beginning of the header, more to come")
        << QByteArray("First Name,Last") << false << int(CardFormat::Undecided);
}

void CardsReaderTest::tellsTheFormatByContent()
{
    QFETCH(QByteArray, start);
    QFETCH(bool, complete);
    QFETCH(int, format);
    // Compared as numbers; a failure shows the enum's values, not their names.
    QCOMPARE(int(formatOf(start, complete)), format);
}

void CardsReaderTest::readsCsvRecords_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<QByteArrayList>>("records");
    QTest::addColumn<QString>("lastFault");
    QTest::newRow("plain, CR LF") << QByteArray("a,b\r\nc,d\r\n")
                                  << QList<QByteArrayList> { { "a", "b" }, { "c", "d" } } << "";
    // Inside quotes a comma and a line break are text, and a doubled quote is one quote. A comma
    // at the end of a row opens one more, empty field, and the last row counts although no line
    // break follows it.
    QTest::newRow("quotes, commas, line breaks, doubled quotes, no break at the end")
        << QByteArray("\"a,1\",\"say \"\"hi\"\"\"\r\n\"x\r\ny\",\r\n,\"\"")
        << QList<QByteArrayList> { { "a,1", "say \"hi\"" }, { "x\r\ny", "" }, { "", "" } } << "";
    // A blank line gives no record, not a record with one empty field.
    QTest::newRow("LF rows and blank lines between them")
        << QByteArray("a\n\n\nb\n") << QList<QByteArrayList> { { "a" }, { "b" } } << "";
    // From the open quote on, commas and line breaks are text, so the rest of the file becomes one
    // field of the second record. The record is still returned, with its fault.
    QTest::newRow("unclosed quote runs to the end")
        << QByteArray("a,b\r\n\"open,c\r\nd,e\r\n")
        << QList<QByteArrayList> { { "a", "b" }, { "open,c\r\nd,e\r\n" } }
        << "has a quote that is never closed";
}

void CardsReaderTest::readsCsvRecords()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<QByteArrayList>, records);
    QFETCH(QString, lastFault);
    // In pieces of one byte every CR LF and every doubled quote is cut in two, so the reader has
    // to remember its state from one piece to the next.
    for (const qsizetype piece : { qsizetype(0), qsizetype(1), qsizetype(3) }) {
        const QList<CsvRecord> read = readCsvRecords(bytes, piece);
        QList<QByteArrayList> fields;
        for (const CsvRecord &record : read)
            fields.append(record.fields);
        QCOMPARE(fields, records);
        // An unclosed quote can only show at the end of the input, so the fault is looked for on
        // the last record.
        QCOMPARE(read.back().fault, lastFault);
    }
}

void CardsReaderTest::writesVCardThreeFolded()
{
    Entry entry = entryOf(
        { "John", "Smith", "1 Long Road", "Flat 2", "Springfield", "IL", "62701", "555 0100",
            "555 0101", "john@example.com", "Met at the fair;\r\nCall in May, \\ not June" });
    // Both address lines go into the street part with an escaped line break between them. In the
    // note the semicolon, comma and backslash get a backslash and CR LF becomes \n. The UID is the
    // one the last test of this file expects for Smith-John.
    QCOMPARE(vCardOfEntry(entry),
        QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Smith;John;;;\r\nFN:John Smith\r\n"
                   "UID:f4ff8384-7cd4-5ada-8742-96276a5e1f90\r\n"
                   "ADR:;;1 Long Road\\nFlat 2;Springfield;IL;62701;\r\n"
                   "TEL;TYPE=voice:555 0100\r\nTEL;TYPE=fax:555 0101\r\nEMAIL:john@example.com\r\n"
                   "NOTE:Met at the fair\\;\\nCall in May\\, \\\\ not June\r\nEND:VCARD\r\n"));
    // 75 octets a line at most, never cutting a character in two.
    entry = entryOf({ "", QString(100, u'é'), "", "", "", "", "", "", "", "", "" });
    // Each é is two octets, so the name takes 200 and has to be folded. After "N:" 73 octets are
    // left on the line, an odd number: at most 36 letters fit, and a cut at exactly 75 would split
    // one.
    const QByteArray card = vCardOfEntry(entry);
    for (const QByteArray &line : card.split('\n')) {
        // Splitting at LF leaves the CR on the line; it is part of the line break and does not
        // count towards the 75.
        QVERIFY(line.chopped(line.endsWith('\r') ? 1 : 0).size() <= 75);
        // A letter cut in two would be decoded as U+FFFD, and encoding that again would give other
        // bytes.
        QVERIFY(QString::fromUtf8(line).toUtf8() == line);
    }
    QCOMPARE(entriesOf(card), QList<Fields> { fieldsOf(entry) });
}

void CardsReaderTest::writtenCardsReadBack_data()
{
    QTest::addColumn<Fields>("fields");
    // False marks entries whose card cannot give the same fields back; they must still come back
    // as one contact.
    QTest::addColumn<bool>("same");
    QTest::newRow("every field") << Fields { "A", "B", "1", "2", "C", "S", "Z", "P", "F", "E",
        "x\r\ny" } << true;
    // The first line is empty, and the suite must not move up into it.
    QTest::newRow("only the second address line")
        << Fields { "A", "B", "", "Suite 4", "", "", "", "", "", "", "" } << true;
    // Such a character is two QChars in a QString and four bytes in UTF-8, which neither escaping
    // nor folding may separate.
    QTest::newRow("characters beyond U+FFFF")
        << Fields { "A", "B", "", "", "", "", "", "", "\xF0\x9E\x92\xBE", "", "\xF0\x9F\x98\x80" }
        << true;
    QTest::newRow("a last name only")
        << Fields { "", "Cher", "", "", "", "", "", "", "", "", "" } << true;
    // The lines look like those import makes for a title or a further phone, but they are text and
    // must come back as the same notes.
    QTest::newRow("notes of other properties' lines") << Fields { "A", "B", "", "", "", "", "", "",
        "", "", "Title: Boss\r\nPhone (home): 1" } << true;
    // Values are trimmed when a card is read, so the space before the A is lost.
    QTest::newRow("surrounding spaces")
        << Fields { " A", "B", "", "", "", "", "", "", "", "", "" } << false;
    QTest::newRow("notes ending in a line break")
        << Fields { "A", "B", "", "", "", "", "", "", "", "", "x\r\n" } << false;
    // A lone surrogate such as DCE9 has no form in UTF-8, so a card cannot carry it.
    QTest::newRow("bytes that are not UTF-8")
        << Fields { "A", QString(QChar(0xDCE9)), "", "", "", "", "", "", "", "", "" } << false;
}

void CardsReaderTest::writtenCardsReadBack()
{
    QFETCH(Fields, fields);
    QFETCH(bool, same);
    const QList<Fields> back = entriesOf(vCardOfEntry(entryOf(fields)));
    // Checked for every row: even an entry that changes on the way must neither vanish nor become
    // two.
    QCOMPARE(back.size(), 1);
    QCOMPARE(back.front() == fields, same);
}

// Headers as each program's documentation gives its columns, contacts of our own: a street of two
// lines, letters outside ASCII, an empty first name, an e-mail only, a fax told by its kind and
// the placeholders exporters write into every row.
void CardsReaderTest::readsOtherProgramsCsv_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QList<Fields>>("entries");
    const QString n = QStringLiteral("\r\n");

    // The kind comes from the Type column beside the value and appears in brackets in the notes.
    // Okonkwo's only numbers are a fax and a pager: the first fills the fax, the other goes to the
    // notes, and the phone stays empty.
    QTest::newRow("Google Contacts, older header: kinds in Type columns, a fax by its kind, "
                  "several values in a cell")
        << "google-old.csv"
        << QList<Fields> {
               { "Åsa", "Lindqvist", "Storgatan 1", "Lägenhet 4", "Stockholm", "", "111 22",
                   "+46 70 555 0101", "+46 8 555 010", "asa@example.se",
                   "Sings alto" + n + "Bring the score" + n + "Birthday: 1984-02-29" + n
                       + "Group Membership: Choir" + n + "Phone 2 - Value (Mobile): +46 70 555 0102"
                       + n + "Phone 3 - Value (Work): +46 8 555 020" + n
                       + "Address 1 - Country (Home): Sweden" + n
                       + "Organization 1 - Name (Work): Kör AB" + n
                       + "Organization 1 - Title (Work): Alto" },
               { "", "Okonkwo", "", "", "", "", "", "", "+234 1 555 0199", "",
                   "Phone 2 - Value (Pager): 555 0198" },
               { "", "only@example.org", "", "", "", "", "", "", "", "only@example.org", "" },
           };
    // The home address and home e-mail fill the fields although the work ones are numbered 1, and
    // what is left over keeps the number of its column. The PO box is added to the second address
    // line.
    QTest::newRow(
        "Google Contacts, current header: Label columns, two addresses, the home one first")
        << "google-new.csv"
        << QList<Fields> {
               { "Zoë", "Brontë-Smith", "12 Rose Lane", "Flat 3, PO Box 7", "Haworth",
                   "West Yorkshire", "BD22 8DR", "07700 900123", "020 7946 0999",
                   "zoe@home.example",
                   "Middle Name: Anne" + n + "E-mail 1 - Value (Work): zoe@work.example" + n
                       + "Address 1 - Street (Work): 1 Office Park" + n
                       + "Address 1 - City (Work): Leeds" + n
                       + "Address 1 - Postal Code (Work): LS1 1AA" + n
                       + "Address 2 - Country (Home): UK" + n
                       + "Website 1 - Value (Blog): https://zoe.example" },
               { "", "Nguyễn", "", "", "", "", "", "+84 24 5555 0100", "", "",
                   "Nickname: Bác" + n + "Organization Name: Phở Hà Nội" + n + "Labels: Family" },
               { "", "Lighthouse Trust", "Pier Road", "Whitby", "", "", "", "", "",
                   "info@lighthouse.example", "" },
           };
    // The home address is preferred to the business one, whose parts go to the notes column by
    // column. Øberg has no first name, so the K in "K.Ø." is news and the initials are kept.
    QTest::newRow("Outlook for Windows: Windows-1252, every field quoted, placeholders, initials "
                  "that restate the name and initials that do not")
        << "outlook.csv"
        << QList<Fields> {
               { "François", "Dupré", "8 allée des Pins", "Bâtiment C", "Quimper", "", "29000",
                   "06 12 34 56 78", "02 98 00 00 02", "francois@example.fr",
                   "Ferme le lundi." + n + "Company: Café Dupré" + n + "Job Title: Gérant" + n
                       + "Business Street: 3 rue du Port" + n + "Business City: Brest" + n
                       + "Business Postal Code: 29200" + n + "Business Country/Region: France" + n
                       + "Home Country/Region: France" + n + "Business Phone: 02 98 00 00 01" + n
                       + "Birthday: 3/14/1970" + n + "Categories: Fournisseurs" },
               { "", "Øberg", "", "", "", "", "", "555 0144", "555 0146", "",
                   "Other Phone: 555 0145" + n + "Initials: K.Ø." },
               { "", "nobody@example.com", "", "", "", "", "", "", "", "nobody@example.com", "" },
           };
    // With no home address in the row the other address comes before the business one. Its country
    // has no field and goes to the notes under its own heading.
    QTest::newRow("Outlook on the web: byte-order mark, an other address before a business one")
        << "outlook-web.csv"
        << QList<Fields> {
               { "Małgorzata", "Wójcik", "ul. Długa 5", "m. 12", "Gdańsk", "", "80-827",
                   "+48 600 555 010", "+48 22 555 0109", "gosia@example.pl",
                   "E-mail 2 Address: m.wojcik@work.example" + n + "Business Phone: +48 22 555 0100"
                       + n + "Business Street: ul. Biurowa 1" + n + "Business City: Warszawa" + n
                       + "Other Country/Region: Polska" + n + "Spouse: Piotr" + n
                       + "Birthday: 1990-07-01" },
               { "", "kasia@example.pl", "", "", "", "", "", "", "", "kasia@example.pl",
                   "Nickname: Kasia" },
           };
    // The iPhone number takes the phone field and the Main number goes to the notes. An address
    // for work is used for the e-mail field when there is no other.
    QTest::newRow("Apple-style headings: iPhone, Main, Work Fax, a work address only")
        << "apple.csv"
        << QList<Fields> {
               { "Ingrid", "Søndergaard", "Havnegade 3", "2. sal", "København", "", "1058",
                   "+45 20 55 01 00", "+45 33 55 01 09", "ingrid@firma.example",
                   "Taler også svensk" + n + "Home Country: Danmark" + n
                       + "Main: +45 33 55 01 00" },
               { "", "Café Nørrebro", "", "", "", "", "", "+45 35 55 02 00", "", "", "" },
               { "", "kun-mail@example.dk", "", "", "", "", "", "", "", "kun-mail@example.dk", "" },
           };
    // The comma after the last field adds an empty field to each row, which must not shift or add
    // anything. The birthday comes in three columns and stays three lines.
    QTest::newRow("Thunderbird: LF rows, a comma after the last field")
        << "thunderbird.csv"
        << QList<Fields> {
               { "Jürgen", "Weiß", "Lindenstraße 7", "Hinterhaus", "Berlin", "", "10969",
                   "+49 151 555 0100", "+49 30 555 0109", "juergen@example.de",
                   "Radfahrer" + n + "Work Phone: +49 30 555 0100" + n + "Home Country: Deutschland"
                       + n + "Birth Year: 1975" + n + "Birth Month: 5" + n + "Birth Day: 1" },
               { "Dr. Chidi", "Anagonye", "", "", "", "", "", "", "", "chidi@example.edu",
                   "Organization: St. John University" },
               { "", "mail-only@example.net", "", "", "", "", "", "", "", "mail-only@example.net",
                   "" },
           };
    // The headings are bare words, so a number left over appears in the notes as "Work:" alone. A
    // row with just a company puts it into the last name.
    QTest::newRow("Yahoo: phones named Home, Work, Mobile; a company")
        << "yahoo.csv"
        << QList<Fields> {
               { "José", "Peña", "Av. Reforma 222", "Piso 3", "Ciudad de México", "CDMX", "06600",
                   "+52 55 5555 0100", "+52 55 5555 0109", "jose@example.mx",
                   "Amigo de la universidad" + n + "Work: +52 55 5555 0101" },
               { "", "Taquería El Güero", "Calle 5", "", "Guadalajara", "", "", "+52 33 5555 0100",
                   "", "", "" },
           };
    // With a Surname column beside it, Name is read as the first name: Ngaio, then Marsh.
    QTest::newRow("a spreadsheet: Name, Surname, Postcode, Telephone")
        << "spreadsheet.csv"
        << QList<Fields> {
               { "Ngaio", "Marsh", "14 Valley Road", "Cashmere", "Christchurch", "", "8022",
                   "03 555 0100", "", "ngaio@example.nz", "Writer" + n + "Country: New Zealand" },
               { "", "Tūhoe", "", "", "", "", "", "07 555 0100", "", "", "" },
           };
}

void CardsReaderTest::readsOtherProgramsCsv()
{
    QFETCH(QString, file);
    QFETCH(QList<Fields>, entries);
    const QByteArray bytes = fixture(file);
    QCOMPARE(csvEntriesOf(bytes), entries);
    // Pieces of five bytes may end inside a quoted field, a CR LF or a letter of several bytes,
    // and the rows must come out the same.
    QCOMPARE(csvEntriesOf(bytes, 5), entries);
}

// Letter case, dots and spaces aside, initials of the first and last name, or of all three names,
// say nothing the fields do not; any other initials are kept.
void CardsReaderTest::initialsThatRestateTheNameAreLeftOut()
{
    // "z. å" becomes Z and Å, the first letters of Zoë and Åberg. J.Q.A. matches all three names
    // and J.A. the first and the last. A.M.L. has an M that no name accounts for, and "A." leaves
    // out the last name, so both are kept.
    const QList<Fields> entries = csvEntriesOf("First Name,Middle Name,Last Name,Initials\r\n"
                                               "Zoë,,Åberg,z. å\r\n"
                                               "John,Quincy,Adams,J.Q.A.\r\n"
                                               "John,Quincy,Adams,J.A.\r\n"
                                               "Ana,,Lima,A.M.L.\r\n"
                                               "Ana,,Lima,A.\r\n");
    QStringList notes;
    // The notes are the last field of an entry.
    for (const Fields &entry : entries)
        notes.append(entry.back());
    // The middle name stays in the notes in either case; only the line for the initials is
    // dropped.
    QCOMPARE(notes,
        QStringList({ "", "Middle Name: Quincy", "Middle Name: Quincy", "Initials: A.M.L.",
            "Initials: A." }));
}

void CardsReaderTest::uidFollowsTheSameContactRule_data()
{
    // The rows give just two names. Whether they are one contact is not written here but asked of
    // FileNames in the test.
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::newRow("letter case") << "Smith-John"
                                 << "smith-JOHN";
    QTest::newRow("letters outside ASCII") << "Ølund-Åsa"
                                           << "øLUND-åSA";
    // U+10400 and U+10428 are the capital and the small form of one letter, each two QChars long,
    // so changing case one QChar at a time would miss them.
    QTest::newRow("beyond U+FFFF (Deseret)") << "\U00010400-x"
                                             << "\U00010428-X";
    QTest::newRow("bytes that are not UTF-8")
        << QString(QChar(0xDCE9)) + "cole-A" << QString(QChar(0xDCE9)) + "COLE-a";
    QTest::newRow("a byte that is not UTF-8 and its letter") << QString(QChar(0xDCE9)) + "-A"
                                                             << "é-A";
    QTest::newRow("composed and decomposed") << "Café-A"
                                             << "Café-A";
    QTest::newRow("a no-break space") << "Mary Ann-B"
                                      << "Mary Ann-B";
    QTest::newRow("a lone hyphen") << "-"
                                   << "-";
    QTest::newRow("different names") << "Smith-John"
                                     << "Smith-Joan";
}

// One contact, one UID: exactly the names that are one file share it.
void CardsReaderTest::uidFollowsTheSameContactRule()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    // Compares two answers, so it fails in both directions: when one file would get two UIDs, and
    // when two files would share one.
    QCOMPARE(cardUid(a) == cardUid(b), FileNames::isSameFileName(a, b));
    // Nothing random or dependent on time may go into the UID, or a second export would look like
    // a new contact.
    QCOMPARE(cardUid(a), cardUid(a));
    // The 5 at the start of the third group is the UUID version, made from a name by SHA-1; 8, 9,
    // a or b at the start of the fourth is the standard variant.
    QVERIFY(
        QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-5[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
            .match(cardUid(a))
            .hasMatch());
    // Exported UIDs must never change from one version of Tovrin to the next; the figure is
    // also what Python gives: uuid.uuid5(UUID("6b1c3f0a-52d4-4e8b-9a37-1d5ec2847f90"),
    // "smith-john").
    QCOMPARE(cardUid("Smith-John"), "f4ff8384-7cd4-5ada-8742-96276a5e1f90");
}

// Runs the tests without a window system. The class is declared in a .cpp file, so the .moc that
// holds its meta-object has to be included below.
QTEST_GUILESS_MAIN(CardsReaderTest)
#include "cards_reader_test.moc"
