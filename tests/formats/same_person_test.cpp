/*
 * Tests how two address entries are judged to be the same person, and how such pairs become
 * groups. Rows of packed bytes become entries through person(), then field texts, then keys, and
 * the keys are what likeness(), evidenceBetween() and duplicateGroups() work on. Results are
 * turned into short words so that a row can state its expectation as plain text. Phone keys depend
 * on a region, so the tests of keys, pairs and groups name one, and only the locale test reads the
 * process environment.
 */
#include "byte_text.h"
#include "duplicate_groups.h"
#include "phone_number.h"
#include "same_person.h"

#include <QtTest>

namespace {

// "First|Last|Phone|Fax|E-mail", each part decoded from bytes as an entry file's are.
Entry person(const QByteArray &parts)
{
    const QList<QByteArray> part = parts.split('|');
    Entry entry;
    // The order here gives each position in a row its meaning; changing it would move the data of
    // every row to other fields.
    const EntryField fields[] = { EntryField::FirstName, EntryField::LastName, EntryField::Phone,
        EntryField::Fax, EntryField::Email };
    // Two limits: a short row such as "Ann|Lee" leaves the remaining fields as a new Entry has
    // them, and parts after the fifth are ignored, which keeps k inside fields.
    for (qsizetype k = 0; k < part.size() && k < 5; ++k)
        entry[fields[k]] = textFromBytes(part[k]);
    return entry;
}

// Both sides of a pair must be given the same region, since it decides the phone and fax keys:
// 555-010-0199 has the key +15550100199 under US but not under DE.
PersonKeys keysOf(const QByteArray &parts, const QString &region)
{
    return personKeys(personTexts(person(parts), PhoneNumbers(region)));
}

// A QCOMPARE of texts prints both words when it fails. Any value other than Same and Possible
// reads as "nothing".
QString likenessWord(Likeness likeness)
{
    return likeness == Likeness::Same    ? QStringLiteral("same")
        : likeness == Likeness::Possible ? QStringLiteral("possible")
                                         : QStringLiteral("nothing");
}

// The groups as "same: 0 1; possible: 2 3", members by their place in the list.
QString groupsText(const std::vector<DuplicateGroup> &groups)
{
    // Neither groups nor members are sorted here, so the expected texts also check the order that
    // duplicateGroups() returns. No groups at all gives an empty text.
    QStringList out;
    for (const DuplicateGroup &group : groups) {
        QStringList members;
        for (const qsizetype at : group.members)
            members.append(QString::number(at));
        out.append((group.same ? QStringLiteral("same: ") : QStringLiteral("possible: "))
            + members.join(u' '));
    }
    return out.join(QStringLiteral("; "));
}

} // namespace

// Qt Test runs the private slots in the order declared, and calls a slot once for each row that
// its partner ending in _data adds.
class SamePersonTest : public QObject
{
    Q_OBJECT

private slots:
    void pairs_data();
    void pairs();
    void groups_data();
    void groups();
    void numbersAndRegions_data();
    void numbersAndRegions();
    void regionOfLocale_data();
    void regionOfLocale();
    void sameFieldTexts();
};

void SamePersonTest::pairs_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<QString>("region");
    QTest::addColumn<QString>("expected");
    // "name" is expected wherever no e-mail, phone or fax is shared, even in rows that expect
    // "nothing", so it does not by itself mean that the names agree. Where one of those is shared,
    // it alone is expected, without the name.
    QTest::addColumn<QString>("evidence");

    QTest::newRow("e-mail in other letter case")
        << QByteArray("John|Smith|||john.smith@example.org")
        << QByteArray("John|Smith|||  John.SMITH@Example.ORG ") << "US"
        << "same"
        << "e-mail john.smith@example.org";
    QTest::newRow("one number written two ways, region US")
        << QByteArray("John|Smith|+1 (555) 010-0199") << QByteArray("John|Smith|555-010-0199")
        << "US"
        << "same"
        << "phone +15550100199";
    // 00 is what is dialled in Germany before a country code, so 00 1 555 010 0199 and +1 (555)
    // 010-0199 get one key.
    QTest::newRow("the international prefix of region DE")
        << QByteArray("John|Smith|+1 (555) 010-0199") << QByteArray("John|Smith|00 1 555 010 0199")
        << "DE"
        << "same"
        << "phone +15550100199";
    // Without a plus or 00 the second text is read as a number within DE and gets another key.
    // Equal names are then all that is left, which is enough for "possible" but not for "same".
    QTest::newRow("without the country code, in another region")
        << QByteArray("John|Smith|+1 (555) 010-0199") << QByteArray("John|Smith|555-010-0199")
        << "DE"
        << "possible"
        << "name";
    // The extension is part of the key: ;ext=12 and ;ext=13 differ although the number before them
    // is equal.
    QTest::newRow("numbers differing only in an extension")
        << QByteArray("John|Smith|555-010-0199 ext. 12")
        << QByteArray("John|Smith|555-010-0199 ext. 13") << "US"
        << "possible"
        << "name";
    QTest::newRow("the same extension") << QByteArray("John|Smith|555-010-0199 ext. 12")
                                        << QByteArray("John|Smith|5550100199x12") << "US"
                                        << "same"
                                        << "phone +15550100199;ext=12";
    // A shared e-mail makes "same" only when the names are compatible; Anna and Erik are not, so
    // it stays "possible".
    QTest::newRow("a family sharing one e-mail")
        << QByteArray("Anna|Berg|||berg.family@example.org")
        << QByteArray("Erik|Berg|||berg.family@example.org") << "US"
        << "possible"
        << "e-mail berg.family@example.org";
    QTest::newRow("colleagues sharing an office fax")
        << QByteArray("Lena|Ford|555 0101|555 0190") << QByteArray("Omar|Khan|555 0102|555 0190")
        << "US"
        << "possible"
        << "fax +15550190";
    QTest::newRow("two John Smiths, different e-mails and phones")
        << QByteArray("John|Smith|555 0100||john@one.example")
        << QByteArray("John|Smith|555 0200||john@two.example") << "US"
        << "possible"
        << "name";
    QTest::newRow("a name written the other way round")
        << QByteArray("Smith|John|||js@example.org") << QByteArray("John|Smith|||js@example.org")
        << "US"
        << "same"
        << "e-mail js@example.org";
    // J. is compatible with John, so the shared phone counts in full. The brackets in the second
    // number do not change its key.
    QTest::newRow("an initial and the whole first name")
        << QByteArray("J.|Smith|555 0100") << QByteArray("John|Smith|(555) 0100") << "US"
        << "same"
        << "phone +15550100";
    QTest::newRow("an initial without its dot")
        << QByteArray("J|Smith||555 0100") << QByteArray("John|Smith||555 0100") << "US"
        << "same"
        << "fax +15550100";
    QTest::newRow("initials of other letters")
        << QByteArray("J.|Smith|555 0100") << QByteArray("K.|Smith|555 0100") << "US"
        << "possible"
        << "phone +15550100";
    // An empty first name contradicts nothing, so it does not weaken the shared e-mail.
    QTest::newRow("a first name empty")
        << QByteArray("|Smith|||s@example.org") << QByteArray("John|Smith|||s@example.org") << "US"
        << "same"
        << "e-mail s@example.org";
    // A hex escape takes in every hex digit after it, so a letter from a to f directly behind one
    // would need the literal split in two.
    QTest::newRow("accents and letter case in names")
        << QByteArray("Jos\xc3\xa9|M\xc3\xbcller|||jm@example.org")
        << QByteArray("JOSE|muller|||jm@example.org") << "US"
        << "same"
        << "e-mail jm@example.org";
    QTest::newRow("bytes that are not UTF-8, the same bytes in another case")
        << QByteArray("Jos\xe9|M\xfcller|||jm@example.org")
        << QByteArray("JOS\xe9|M\xfcLLER|||jm@example.org") << "US"
        << "same"
        << "e-mail jm@example.org";
    QTest::newRow("bytes that are not UTF-8 beside UTF-8: no guess at what they were")
        << QByteArray("Jos\xe9|M\xfcller|||jm@example.org")
        << QByteArray("Jos\xc3\xa9|M\xc3\xbcller|||jm@example.org") << "US"
        << "possible"
        << "e-mail jm@example.org";
    // The texts cannot be parsed, so the key is their digits alone: "ext 12-34" and "Ext. 1234"
    // both give 1234.
    QTest::newRow("an unparsable number, the same digits")
        << QByteArray("Ann|Lee|ext 12-34") << QByteArray("Ann|Lee|Ext. 1234") << "ZZ"
        << "same"
        << "phone 1234";
    // With no region, 5550100 stays bare digits and does not match +1 555 0100, though it is the
    // tail of that number.
    QTest::newRow("unparsable digits never meet a parsed number")
        << QByteArray("Ann|Lee|5550100") << QByteArray("Ann|Lee|+1 555 0100") << ""
        << "possible"
        << "name";
    QTest::newRow("a text without digits is no number")
        << QByteArray("Ann|Lee|ask at the desk") << QByteArray("Bo|Lee|ask at the desk") << "US"
        << "nothing"
        << "name";
    QTest::newRow("strangers") << QByteArray("Ann|Lee|555 0100||a@example.org")
                               << QByteArray("Bo|Ng|555 0200||b@example.org") << "US"
                               << "nothing"
                               << "name";
}

void SamePersonTest::pairs()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(QString, region);
    QFETCH(QString, expected);
    QFETCH(QString, evidence);
    const PersonKeys ka = keysOf(a, region), kb = keysOf(b, region);
    QCOMPARE(likenessWord(likeness(ka, kb)), expected);
    // Likeness must not depend on which entry comes first, so each row is also tried the other way
    // round.
    QCOMPARE(likenessWord(likeness(kb, ka)), expected);
    // The evidence is worded from the texts of entry a, so the expected column follows a wherever
    // the two are written differently.
    const PersonTexts texts = personTexts(person(a), PhoneNumbers(region));
    QCOMPARE(evidenceWords(evidenceBetween(ka, kb), texts).join(QStringLiteral(", ")), evidence);
}

void SamePersonTest::groups_data()
{
    QTest::addColumn<QList<QByteArray>>("entries"); // empty: an entry that could not be read
    QTest::addColumn<QString>("expected");

    // John and Jane are not compatible names, and have nothing in common: J. joins them.
    QTest::newRow("same over a chain, transitively") << QList<QByteArray> { "John|Smith|555 0100",
        "J.|Smith|555 0100||js@example.org", "Jane|Smith|||JS@example.org", "Ann|Other" }
                                                     << "same: 0 1 2";
    // 0 and 1 are the same by phone, and 0 and 2 share an e-mail under different names. Entry 1
    // has no link of its own to 2, but comes into the possible group along with 0.
    QTest::newRow("possible links do not join same groups into one") << QList<QByteArray> {
        "Anna|Berg|555 0100||berg@example.org", "A.|Berg|555 0100", "Erik|Berg|||berg@example.org"
    } << "same: 0 1; possible: 0 1 2";
    QTest::newRow("a family sharing one e-mail is one possible group")
        << QList<QByteArray> { "Anna|Berg|||berg@example.org", "Erik|Berg|||berg@example.org",
               "Lisa|Berg|||berg@example.org" }
        << "possible: 0 1 2";
    QTest::newRow("an unreadable entry is in no group")
        << QList<QByteArray> { "John|Smith|555 0100", "", "John|Smith|555 0100" } << "same: 0 2";
    // The same group 4 5 goes first although its members come last; the possible groups follow by
    // first member, 0 before 1.
    QTest::newRow("groups in the order of their first entry, same ones first")
        << QList<QByteArray> { "Ann|Lee", "Bo|Ng||555 0190", "Ann|Lee", "Cy|Ng||555 0190",
               "Dee|Ray|||d@example.org", "Dee|Ray|||D@example.org" }
        << "same: 4 5; possible: 0 2; possible: 1 3";
    QTest::newRow("nothing alike") << QList<QByteArray> { "Ann|Lee", "Bo|Ng", "Cy|Ray" } << "";
}

void SamePersonTest::groups()
{
    QFETCH(QList<QByteArray>, entries);
    QFETCH(QString, expected);
    const PhoneNumbers numbers(QStringLiteral("US"));
    std::vector<std::optional<PersonKeys>> keys;
    for (const QByteArray &entry : entries) {
        // The empty place is kept rather than skipped, because members are positions in this list:
        // skipping it would turn the expected "0 2" into "0 1".
        if (entry.isEmpty())
            keys.push_back(std::nullopt);
        else
            keys.push_back(personKeys(personTexts(person(entry), numbers)));
    }
    QCOMPARE(groupsText(duplicateGroups(keys)), expected);
}

void SamePersonTest::numbersAndRegions_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("region");
    QTest::addColumn<QString>("key");

    QTest::newRow("E.164 given") << "+49 30 1234567"
                                 << "US"
                                 << "+49301234567";
    // The leading 0 is dropped and 49 put in front, which gives the same key as the international
    // form above.
    QTest::newRow("national, region DE") << "030 1234567"
                                         << "DE"
                                         << "+49301234567";
    QTest::newRow("extension kept") << "+1 555 010 0199 ext. 7"
                                    << "US"
                                    << "+15550100199;ext=7";
    // With no region to read it by, the number keeps its leading 0 and gets no plus.
    QTest::newRow("no region: digits alone") << "030 1234567"
                                             << ""
                                             << "0301234567";
    QTest::newRow("no digit: no number") << "none"
                                         << "US"
                                         << "";
}

void SamePersonTest::numbersAndRegions()
{
    QFETCH(QString, number);
    QFETCH(QString, region);
    QFETCH(QString, key);
    QCOMPARE(PhoneNumbers(region).key(number), key);
}

void SamePersonTest::regionOfLocale_data()
{
    QTest::addColumn<QByteArray>("all");
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QByteArray>("lang");
    QTest::addColumn<QString>("region");

    QTest::newRow("LANG") << QByteArray() << QByteArray() << QByteArray("de_DE.UTF-8") << "DE";
    QTest::newRow("LC_ADDRESS before LANG")
        << QByteArray() << QByteArray("fr_CH.UTF-8") << QByteArray("de_DE.UTF-8") << "CH";
    QTest::newRow("LC_ALL before both") << QByteArray("sv_FI@euro") << QByteArray("fr_CH.UTF-8")
                                        << QByteArray("de_DE.UTF-8") << "FI";
    // LC_ALL is set, so it decides even though it yields no region; LANG with its DE is not tried
    // next.
    QTest::newRow("C names no territory")
        << QByteArray("C.UTF-8") << QByteArray() << QByteArray("de_DE.UTF-8") << "";
}

void SamePersonTest::regionOfLocale()
{
    QFETCH(QByteArray, all);
    QFETCH(QByteArray, address);
    QFETCH(QByteArray, lang);
    QFETCH(QString, region);
    // An empty value removes the variable, so nothing from the row before or from the surrounding
    // shell can take part in the result.
    const auto set = [](const char *name, const QByteArray &value) {
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    set("LC_ALL", all);
    set("LC_ADDRESS", address);
    set("LANG", lang);
    QCOMPARE(PhoneNumbers::regionOfLocale(), region);
}

void SamePersonTest::sameFieldTexts()
{
    const PhoneNumbers numbers(QStringLiteral("US"));
    QVERIFY(sameFieldText(EntryField::Email, "A@B.example", " a@b.example", numbers));
    QVERIFY(sameFieldText(EntryField::Phone, "(555) 010-0199", "+1 555 010 0199", numbers));
    QVERIFY(sameFieldText(EntryField::FirstName, "José", "JOSE", numbers));
    // Stricter than comparing persons: an initial is compatible with a whole name in likeness(),
    // but the two field texts are not the same.
    QVERIFY(!sameFieldText(EntryField::FirstName, "J.", "John", numbers));
    // No digit is no number: the texts stay apart.
    QVERIFY(!sameFieldText(EntryField::Phone, "", "ask at the desk", numbers));
    // Letter case is ignored for names and e-mail, but it counts for the city.
    QVERIFY(!sameFieldText(EntryField::City, "Boston", "boston", numbers));
}

// No application object is created. The moc output is included below because the Q_OBJECT class is
// defined in this source file and not in a header.
QTEST_APPLESS_MAIN(SamePersonTest)
#include "same_person_test.moc"
