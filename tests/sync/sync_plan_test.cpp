/*
 * Runs planSync, setAsideInStep and mergedFields on inputs built by hand, with no server and no
 * Data folder. A plan is compared as text: shown turns each action into one line, so its kind,
 * name, flags and place in the order are checked together. The UIDs come from counted, which makes
 * the hrefs of new cards predictable enough to write into the expected lines. Each _data function
 * fills the rows for the test of the same name, which Qt Test runs once per row.
 */
#include "sync_plan.h"

#include <QtTest>

namespace {

using Kind = SyncAction::Kind;

Entry entry(const QString &first, const QString &last, const QString &phone = QString(),
    const QString &notes = QString())
{
    Entry e;
    e[EntryField::FirstName] = first;
    e[EntryField::LastName] = last;
    e[EntryField::Phone] = phone;
    e[EntryField::Notes] = notes;
    return e;
}

// Depends on the name alone: Smith-Jo gives uid-smith-jo, so a row can occupy that href
// beforehand.
QString uidOf(const EntryName &name) { return QStringLiteral("uid-") + name.toLower(); }

// Fresh UIDs in the order they are asked for.
UidSource counted()
{
    // The count lives in the lambda, so each call of counted() starts again at fresh-1 and no row
    // depends on the rows run before it.
    return { &uidOf, [n = 0]() mutable { return QStringLiteral("fresh-%1").arg(++n); } };
}

// What the plan does, one line a contact: "<kind> <name> [here] [there] [from <old name>]".
QStringList shown(const SyncPlan &plan)
{
    // Indexed by the number of the kind: the strings must stand in the order of SyncAction::Kind,
    // and a kind added there needs its string at the same place, or the lookup names the wrong one
    // or reads past the end.
    static const char *const kinds[] = { "in step", "pulled", "pushed", "merged", "deleted here",
        "deleted there", "left alone", "gone" };
    QStringList lines;
    for (const SyncAction &action : plan.actions) {
        QString line = QString::fromLatin1(kinds[int(action.kind)]) + u' ' + action.name;
        if (action.writeHere)
            line += QStringLiteral(" here");
        // An action without an ETag creates a card, so its href is shown too; with one, it writes
        // over a card the server already has.
        if (action.pushThere)
            line += action.etag.isEmpty() ? QStringLiteral(" new there at ") + action.href
                                          : QStringLiteral(" there");
        if (!action.renamedFrom.isEmpty())
            line += QStringLiteral(" from ") + action.renamedFrom;
        if (action.failed)
            line += QStringLiteral(" (not in step)");
        lines.append(line);
    }
    return lines;
}

// Must stay above AdaAgreed, which is built from it: objects at namespace scope are initialized in
// the order they are defined.
const Entry Ada = entry("Ada", "Lovelace", "+44 1", "note");
// The state of the last sync: href, ETag with its quotes, UID, name and fields. A row shows a card
// changed since by giving it the ETag "2".
const SyncedContact AdaAgreed { "/b/ada.vcf", "\"1\"", "abc", "Lovelace-Ada", Ada };

} // namespace

// Lets addColumn and QFETCH carry these types. The macro has to stand at global scope, so it comes
// after the unnamed namespace has closed.
Q_DECLARE_METATYPE(SyncPlanInput)
Q_DECLARE_METATYPE(Entry)

// The cases the server's table does not reach: what the plan decides when both sides moved in
// ways a history on one server cannot set up without a race.
class SyncPlanTest : public QObject
{
    Q_OBJECT
private slots:
    void plans_data();
    void plans();
    void inStepContactsStayOutButKeepTheirNames();
    void elsewhereLineIsNotAddedTwice();
    void restatedLinesFollowTheCard_data();
    void restatedLinesFollowTheCard();
};

void SyncPlanTest::plans_data()
{
    // An input is written in the order base, here, there, collection path.
    QTest::addColumn<SyncPlanInput>("input");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<int>("emptiedHere");
    QTest::addColumn<int>("emptiedThere");

    const RemoteContact adaThere { "/b/ada.vcf", "\"1\"", "abc", Ada, QString() };
    const Entry augusta = entry("Augusta", "Lovelace", "+44 1", "note");
    // The phone changed here while the card's first name changed there, so the two no longer share
    // a name. The card keeps its href and comes here as Lovelace-Augusta; the entry goes out as a
    // second card under a fresh UID.
    QTest::newRow("renamed there, edited here: both stay")
        << SyncPlanInput { { AdaAgreed },
               { { "Lovelace-Ada", entry("Ada", "Lovelace", "+44 9", "note"), {} } },
               { { "/b/ada.vcf", "\"2\"", "abc", augusta, {} } }, "/b/" }
        << QStringList { "pulled Lovelace-Augusta here",
               "pushed Lovelace-Ada new there at /b/fresh-1.vcf" }
        << 0 << 0;
    // One line for the entry and one for each card: nothing tells which card the entry belongs to.
    QTest::newRow("two new cards of one name: both left alone")
        << SyncPlanInput { {}, { { "Smith-Jo", entry("Jo", "Smith"), {} } },
               { { "/b/1.vcf", "\"1\"", "1", entry("Jo", "Smith", "1"), {} },
                   { "/b/2.vcf", "\"1\"", "2", entry("Jo", "Smith", "2"), {} } },
               "/b/" }
        << QStringList { "left alone Smith-Jo", "left alone Smith-Jo", "left alone Smith-Jo" } << 0
        << 0;
    // There is no base to compare with; the two match by name, and the spelling here is written
    // over the card.
    QTest::newRow("same name in another letter case is one contact") << SyncPlanInput { {},
        { { "lovelace-ada", entry("ada", "lovelace", "+44 1", "note"), {} } }, { adaThere },
        "/b/" } << QStringList { "pushed lovelace-ada there" } << 0 << 0;
    // The error text marks the empty Entry as unread; its fields must not pass for an edit or a
    // deletion.
    QTest::newRow("an entry that cannot be read is not deleted there") << SyncPlanInput {
        { AdaAgreed }, { { "Lovelace-Ada", Entry(), "Cannot open file x" } }, { adaThere }, "/b/"
    } << QStringList { "left alone Lovelace-Ada (not in step)" } << 0 << 0;
    QTest::newRow("a card that became a group is not deleted here")
        << SyncPlanInput { { AdaAgreed }, { { "Lovelace-Ada", Ada, {} } },
               { { "/b/ada.vcf", "\"2\"", "abc", Entry(), "a group card" } }, "/b/" }
        << QStringList { "left alone Lovelace-Ada" } << 0 << 0;
    // Both sides are empty, yet neither counts as emptied, since nothing is left to delete.
    QTest::newRow("gone on both sides") << SyncPlanInput { { AdaAgreed }, {}, {}, "/b/" }
                                        << QStringList { "gone Lovelace-Ada" } << 0 << 0;
    QTest::newRow("emptied here") << SyncPlanInput { { AdaAgreed }, {}, { adaThere }, "/b/" }
                                  << QStringList { "deleted there Lovelace-Ada" } << 1 << 0;
    QTest::newRow("emptied there")
        << SyncPlanInput { { AdaAgreed }, { { "Lovelace-Ada", Ada, {} } }, {}, "/b/" }
        << QStringList { "deleted here Lovelace-Ada" } << 0 << 1;
    // uidOf leads to /b/uid-smith-jo.vcf, which the group card holds, so the fresh UID is used.
    // The group card has no name, hence the line that ends in a space.
    QTest::newRow("a new entry whose UID's href is taken gets another")
        << SyncPlanInput { {}, { { "Smith-Jo", entry("Jo", "Smith"), {} } },
               { { "/b/uid-smith-jo.vcf", "\"1\"", "x", Entry(), "a group card" } }, "/b/" }
        << QStringList { "left alone ", "pushed Smith-Jo new there at /b/fresh-1.vcf" } << 0 << 0;
}

void SyncPlanTest::plans()
{
    QFETCH(SyncPlanInput, input);
    QFETCH(QStringList, actions);
    QFETCH(int, emptiedHere);
    QFETCH(int, emptiedThere);
    const SyncPlan plan = planSync(input, counted());
    QCOMPARE(shown(plan), actions);
    QCOMPARE(plan.emptiedHere, emptiedHere);
    QCOMPARE(plan.emptiedThere, emptiedThere);
}

void SyncPlanTest::inStepContactsStayOutButKeepTheirNames()
{
    // Ada's recorded file status and ETag both match, so she can be set aside. Bob's third number
    // goes from 2 to 3, which keeps him in the plan though his fields are equal.
    const EntryFileStatus adaFile { 120, 1, 2, 7 };
    SyncedContact ada = AdaAgreed;
    ada.file = adaFile;
    const SyncedContact bob { "/b/bob.vcf", "\"1\"", "b", "Hope-Bob", entry("Bob", "Hope"),
        EntryFileStatus { 80, 1, 2, 8 } };
    const SyncedContact cy { "/b/cy.vcf", "\"1\"", "c", "Lee-Cy", entry("Cy", "Lee"),
        EntryFileStatus { 80, 1, 2, 9 } };
    SyncPlanInput input;
    input.collectionPath = "/b/";
    // Ada in step; Bob's entry touched since (its status differs); Cy's entry deleted here.
    input.here = { { "Lovelace-Ada", Ada, {}, adaFile },
        { "Hope-Bob", bob.entry, {}, EntryFileStatus { 80, 1, 3, 8 } } };
    input.there = { { "/b/ada.vcf", "\"1\"", "abc", Ada, {} },
        { "/b/bob.vcf", "\"1\"", "b", bob.entry, {} }, { "/b/cy.vcf", "\"1\"", "c", cy.entry, {} },
        { "/b/ada2.vcf", "\"1\"", "x", entry("ada", "lovelace"), {} } };
    // Splits the agreed contacts: Ada is returned, Bob and Cy become input.base. Her entry and
    // card leave the input as well, so here goes from 2 to 1 and there from 4 to 3.
    const QList<SyncedContact> kept = setAsideInStep({ ada, bob, cy }, input);
    QCOMPARE(kept.size(), 1);
    QCOMPARE(kept.front().href, ada.href);
    QVERIFY(kept.front().file == adaFile);
    QCOMPARE(input.base.size(), 2);
    QCOMPARE(input.here.size(), 1);
    QCOMPARE(input.there.size(), 3);
    // The card new on the server takes no name that the contact in step holds, and Data is not
    // taken for emptied though the plan sees none of its entries but Bob's.
    const SyncPlan plan = planSync(input, counted());
    // Bob's changed status only made the plan look at him: his fields still agree, so nothing is
    // written.
    QCOMPARE(shown(plan),
        QStringList({ "in step Hope-Bob", "deleted there Lee-Cy", "left alone lovelace-ada" }));
    QCOMPARE(plan.actions.back().reason, "another card on the server has the same name");
    QCOMPARE(plan.emptiedHere, 0);
}

void SyncPlanTest::elsewhereLineIsNotAddedTwice()
{
    // The phone went from 1 to 2 here and to 3 there. The one here stays in the field and the
    // other goes into the notes, where this entry already has it.
    const Entry base = entry("Ada", "Lovelace", "1", "note");
    const Entry here = entry("Ada", "Lovelace", "2", "note\r\nPhone elsewhere: 3");
    const Entry there = entry("Ada", "Lovelace", "3", "note");
    QCOMPARE(mergedFields(base, here, there)[EntryField::Notes],
        QStringLiteral("note\r\nPhone elsewhere: 3"));
    const Entry once = mergedFields(base, entry("Ada", "Lovelace", "2", "note"), there);
    QCOMPARE(once[EntryField::Notes], QStringLiteral("note\r\nPhone elsewhere: 3"));
    QCOMPARE(once[EntryField::Phone], QStringLiteral("2"));
    // Names of one contact differ in letter case only: the text here stays, with no note.
    const Entry lower = entry("ada", "lovelace", "2", "note");
    // With an empty base every field that differs is a conflict, yet only the phone leaves a line.
    QCOMPARE(mergedFields(Entry(), lower, there).fields,
        entry("ada", "lovelace", "2", "note\r\nPhone elsewhere: 3").fields);
}

void SyncPlanTest::restatedLinesFollowTheCard_data()
{
    QTest::addColumn<Entry>("cardFields"); // the card as it is now, its notes its NOTE
    QTest::addColumn<QStringList>("propertyLines"); // what its other properties restate
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QString>("notesAfter");

    // The expected notes list these lines in this order, after the card's own note.
    const QStringList both = { "Organization: Engines", "Birthday: 1815-12-10" };
    QTest::newRow("another number there")
        << entry("Ada", "Lovelace", "+44 9", "note") << both
        << QStringList { "pulled Lovelace-Ada here" }
        << "note\r\nOrganization: Engines\r\nBirthday: 1815-12-10";
    QTest::newRow("another note there") << entry("Ada", "Lovelace", "+44 1", "new") << both
                                        << QStringList { "pulled Lovelace-Ada here" }
                                        << "new\r\nOrganization: Engines\r\nBirthday: 1815-12-10";
    // The card's fields equal the agreed ones; the missing line alone makes this a pull.
    QTest::newRow("the organization removed there")
        << entry("Ada", "Lovelace", "+44 1", "note") << QStringList { both[1] }
        << QStringList { "pulled Lovelace-Ada here" } << "note\r\nBirthday: 1815-12-10";
    // The ETag differs from the agreed one, but the contents match, so no write here is planned.
    QTest::newRow("nothing changed but the ETag")
        << entry("Ada", "Lovelace", "+44 1", "note") << both
        << QStringList { "in step Lovelace-Ada" }
        << "note\r\nOrganization: Engines\r\nBirthday: 1815-12-10";
}

// An entry imported from its card, then agreed: the card fetched again compares with the entry's
// notes less the lines that restate its properties, and those lines follow the card.
void SyncPlanTest::restatedLinesFollowTheCard()
{
    QFETCH(Entry, cardFields);
    QFETCH(QStringList, propertyLines);
    QFETCH(QStringList, actions);
    QFETCH(QString, notesAfter);
    // The notes hold the card's NOTE and two restated lines. Compared whole with a NOTE of just
    // "note", they would look like an edit on every fetch.
    const Entry imported = entry(
        "Ada", "Lovelace", "+44 1", "note\r\nOrganization: Engines\r\nBirthday: 1815-12-10");
    const SyncedContact agreed { "/b/ada.vcf", "\"1\"", "abc", "Lovelace-Ada", imported };
    RemoteContact card { "/b/ada.vcf", "\"2\"", "abc", cardFields, QString() };
    card.propertyLines = propertyLines;
    // The entry here equals the agreed one, so whatever the plan does comes from the card.
    const SyncPlan plan = planSync(
        { { agreed }, { { "Lovelace-Ada", imported, {} } }, { card }, "/b/" }, counted());
    QCOMPARE(shown(plan), actions);
    // Checked for the row in step too: its action still carries the full notes, restated lines
    // included.
    QCOMPARE(plan.actions.front().entry[EntryField::Notes], notesAfter);
    QCOMPARE(plan.actions.front().entry[EntryField::Phone], cardFields[EntryField::Phone]);
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(SyncPlanTest)
#include "sync_plan_test.moc"
