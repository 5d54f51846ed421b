// The matching through runs of folded UTF-8 finds what the matching of each contact's own text
// finds, in the same order: names first, across the slices of a large run, never across fields,
// contacts or a byte that is not UTF-8.

#include "byte_text.h"
#include "contact.h"
#include "contact_match.h"
#include "folded_run.h"

#include <QtTest>

namespace {

Contact contactOf(const QByteArrayList &fields)
{
    Entry entry;
    for (qsizetype k = 0; k < fields.size(); ++k)
        entry.fields[std::size_t(k)] = textFromBytes(fields[k]);
    return contactOf(entry.name(), entry);
}

const std::vector<Contact> &someContacts()
{
    static const std::vector<Contact> contacts {
        contactOf(
            { "John", "Smith", "", "", "Boston", "", "", "555 1234", "", "john@example.org" }),
        contactOf({ "Ann", "Smithers", "", "", "Salem" }),
        contactOf({ "Mary", "Adams", "", "", "Smithfield", "", "", "", "", "mary@a.org" }),
        contactOf({ "Jos\xc3\xa9", "M\xc3\xbcller", "", "", "K\xc3\xb6ln" }),
        // Latin-1 bytes: not UTF-8.
        contactOf({ "Bernd", "M\xfcller", "", "", "Z\xfcrich" }),
        // Two characters that stand for bytes that are not UTF-8, side by side (as an accent
        // taken away between them would leave them): the bytes of ø, but no ø.
        Contact { QStringLiteral("Bjorn-Odd"), Entry(),
            QStringLiteral("odd\nb") + QChar(0xDCC3) + QChar(0xDCB8) + QStringLiteral("rn") },
        contactOf({ "Nora", "Notes", "", "", "", "", "", "", "", "", "garcia" }),
        contactOf({ "\xef\xac\x81n", "Ligature" }),
    };
    return contacts;
}

QStringList namesOf(const std::vector<Contact> &contacts, const std::vector<qsizetype> &found)
{
    QStringList names;
    for (const qsizetype i : found)
        names.append(contacts[std::size_t(i)].name);
    return names;
}

} // namespace

class FoldedRunTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void findsAsEachContactsText_data();
    void findsAsEachContactsText();
    void keepsTheOrderAcrossSlices();
    void wordOfAByteThatIsNotUtf8();
    void wordsAcrossFields();
};

void FoldedRunTest::findsAsEachContactsText_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("names first, then other fields")
        << "smith" << QStringList { "Smith-John", "Smithers-Ann", "Adams-Mary" };
    QTest::newRow("every word, in any field") << "SMITH boston" << QStringList { "Smith-John" };
    QTest::newRow("accents") << "muller koln"
                             << QStringList { QString::fromUtf8("M\xc3\xbcller-Jos\xc3\xa9") };
    QTest::newRow("right after a byte that is not UTF-8")
        << "ller"
        << QStringList { QString::fromUtf8("M\xc3\xbcller-Jos\xc3\xa9"),
               textFromBytes("M\xfcller-Bernd") };
    QTest::newRow("no character made of bytes that are not UTF-8")
        << QString::fromUtf8("\xc3\xb8") << QStringList();
    QTest::newRow("first or last names that start with the word")
        << "b" << QStringList { textFromBytes("M\xfcller-Bernd"), "Bjorn-Odd", "Smith-John" };
    QTest::newRow("not across two fields") << "smithboston" << QStringList();
    QTest::newRow("not across two contacts") << "organn" << QStringList();
    QTest::newRow("not in the notes") << "garcia" << QStringList();
    QTest::newRow("a ligature folded")
        << "fin" << QStringList { QString::fromUtf8("Ligature-\xef\xac\x81n") };
    QTest::newRow("a line break is no word") << "\n" << QStringList();
    QTest::newRow("no match") << "nobody" << QStringList();
}

void FoldedRunTest::findsAsEachContactsText()
{
    QFETCH(QString, query);
    QFETCH(QStringList, names);
    const std::vector<Contact> &contacts = someContacts();
    const QStringList words = queryWords({ query });
    const std::optional<std::vector<qsizetype>> found = FoldedRun(contacts).matching(words);
    QVERIFY(found);
    QCOMPARE(namesOf(contacts, *found), names);
    QCOMPARE(*found, matchingContacts(contacts, words));
}

// Enough contacts for several slices, matches on both sides of each seam: the names that start
// with the word, from every slice, before all the rest.
void FoldedRunTest::keepsTheOrderAcrossSlices()
{
    std::vector<Contact> contacts;
    for (int i = 0; i < 10000; ++i) {
        const QByteArray number = QByteArray::number(i);
        const bool isNeedle = i % 997 == 0 || i % 2048 == 0 || i % 2048 == 2047;
        contacts.push_back(contactOf({ "N" + number, i % 3 ? "Other" : "Needle",
            isNeedle ? "1 Needle Lane" : "", "", "City " + number }));
    }
    const FoldedRun run(contacts);
    for (const char *query : { "needle", "needle lane", "n20", "city 204", "e", "nobody" }) {
        const QStringList words = queryWords({ QString::fromLatin1(query) });
        QCOMPARE(run.matching(words).value(), matchingContacts(contacts, words));
    }
    QCOMPARE(run.matching(queryWords({ QStringLiteral("lane") }))->size(), std::size_t(19));
}

// A word can hold one only where it does not come from the desktop (whose words are UTF-8): the
// run cannot be searched for it, and says so.
void FoldedRunTest::wordOfAByteThatIsNotUtf8()
{
    QVERIFY(!FoldedRun(someContacts()).matching({ textFromBytes("m\xfc") }));
    QVERIFY(FoldedRun(someContacts()).matching({ QStringLiteral("m") }));
}

// Words as no query gives them, holding a line break: still only inside one contact's text.
void FoldedRunTest::wordsAcrossFields()
{
    const std::vector<Contact> &contacts = someContacts();
    for (const char *word : { "smith\n", "john\nsmith", "org\nann", "\nann" }) {
        const QStringList words { QString::fromLatin1(word) };
        QCOMPARE(FoldedRun(contacts).matching(words).value(), matchingContacts(contacts, words));
    }
}

QTEST_GUILESS_MAIN(FoldedRunTest)
#include "folded_run_test.moc"
