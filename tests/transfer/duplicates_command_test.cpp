// tovrin-cards duplicates, the real program on real folders: the listing's exact lines and exit
// statuses, merges compared byte for byte with the files they leave, and their undo.

#include "cards_process.h"
#include "entry_file.h"
#include "file_system.h"
#include "working_folder.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

namespace {

using Run = CardsRun;

// Runs tovrin-cards in the working folder, its state in `state`, its phone numbers in region US.
Run cards(const QString &state, const QStringList &args)
{
    return runCards(TOVRIN_CARDS, args,
        { QStringLiteral("XDG_STATE_HOME=") + state, QStringLiteral("LANG=en_US.UTF-8") },
        { QStringLiteral("LC_ALL"), QStringLiteral("LC_ADDRESS") });
}

// An entry file of these lines: the ten fields and the notes' lines, CR LF after each.
QByteArray entryFile(const QList<QByteArray> &lines)
{
    QByteArray bytes;
    for (const QByteArray &line : lines)
        bytes += line + "\r\n";
    return bytes;
}

using Files = QMap<QByteArray, QByteArray>; // name in Data → bytes

// A folder to start from: its entry files (names without ".dat") and master list.
void writeFolder(const Files &entries, const QByteArray &list)
{
    for (auto at = entries.cbegin(); at != entries.cend(); ++at)
        WorkingFolder::write("Data/" + at.key() + ".dat", at.value());
    WorkingFolder::write("Data/masterlist.tvx", list);
}

// Every file in Data, with its bytes; names as bytes, which Qt's own listing cannot keep.
Files dataFiles(const WorkingFolder &folder)
{
    Files files;
    for (const QByteArray &path : folder.listing()) {
        if (path.startsWith("Data/"))
            files.insert(path.sliced(5), WorkingFolder::read(path));
    }
    return files;
}

const QByteArray SmithJohn = entryFile({ "John", "Smith", "1 Elm St", "", "Boston", "MA", "02108",
    "+1 (555) 010-0199", "", "john@example.org", "Met at the fair" });
const QByteArray SmithJ = entryFile({ "J.", "Smith", "", "", "", "", "", "555-010-0199",
    "555-010-0190", "JOHN@example.org", "From the old CSV", "Met at the fair" });
const QByteArray JohnSmith
    = entryFile({ "Smith", "John", "", "", "Cambridge", "", "", "", "", "john@example.org", "" });
const QByteArray BergAnna
    = entryFile({ "Anna", "Berg", "", "", "", "", "", "", "", "berg@example.org", "" });
const QByteArray BergErik
    = entryFile({ "Erik", "Berg", "", "", "", "", "", "", "", "Berg@example.org", "" });
// A name in Windows-1252, as an old program wrote it.
const QByteArray Mueller
    = entryFile({ "Hans", "M\xfcller", "", "", "", "", "", "555 0111", "", "", "" });
const QByteArray MuellerInitial
    = entryFile({ "H.", "M\xfcLLER", "Hauptstr. 1", "", "", "", "", "(555) 0111", "", "", "" });

const Files People { { "Smith-John", SmithJohn }, { "Smith-J.", SmithJ },
    { "John-Smith", JohnSmith }, { "Berg-Anna", BergAnna }, { "Berg-Erik", BergErik } };
const QByteArray PeopleList = "Berg-Anna\r\nBerg-Erik\r\nJohn-Smith\r\nSmith-J.\r\nSmith-John\r\n";

} // namespace

class DuplicatesCommandTest : public QObject
{
    Q_OBJECT

private slots:
    void listing_data();
    void listing();
    void readableListing();
    void wrongUsage_data();
    void wrongUsage();
    void merge_data();
    void merge();
    void dryRunWritesNothing();
    void undoRefusedAfterAChange();
    void mergeLosesNoByte();
    void undoOfRunsInTurn();

private:
    QTemporaryDir m_state;
};

void DuplicatesCommandTest::listing_data()
{
    QTest::addColumn<Files>("entries");
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<int>("status");

    QTest::newRow("same and possible groups")
        << People << PeopleList
        << QByteArray("1\tsame\tJohn-Smith\te-mail john@example.org\n"
                      "1\tsame\tSmith-J.\te-mail john@example.org, phone +15550100199\n"
                      "1\tsame\tSmith-John\te-mail john@example.org, phone +15550100199\n"
                      "2\tpossible\tBerg-Anna\te-mail berg@example.org\n"
                      "2\tpossible\tBerg-Erik\te-mail berg@example.org\n")
        << QByteArray() << 0;
    QTest::newRow("no duplicates")
        << Files { { "Smith-John", SmithJohn }, { "Berg-Anna", BergAnna } }
        << QByteArray("Berg-Anna\r\nSmith-John\r\n") << QByteArray() << QByteArray() << 0;
    QTest::newRow("bytes that are not UTF-8")
        << Files { { "M\xfcller-Hans", Mueller }, { "M\xfcLLER-H.", MuellerInitial } }
        << QByteArray("M\xfcLLER-H.\r\nM\xfcller-Hans\r\n")
        << QByteArray("1\tsame\tM\\xfcLLER-H.\tphone +15550111\n"
                      "1\tsame\tM\\xfcller-Hans\tphone +15550111\n")
        << QByteArray() << 0;
    QTest::newRow("an entry that cannot be read is named, the others compared")
        << Files { { "Smith-John", SmithJohn }, { "Smith-J.", SmithJ } }
        << QByteArray("Gone-Jane\r\nSmith-J.\r\nSmith-John\r\n")
        << QByteArray("1\tsame\tSmith-J.\te-mail john@example.org, phone +15550100199\n"
                      "1\tsame\tSmith-John\te-mail john@example.org, phone +15550100199\n")
        << QByteArray("tovrin-cards: Gone-Jane: cannot be read: Cannot open file "
                      ".\\Data\\Gone-Jane.dat\n")
        << 1;
    QTest::newRow("an entry of too few lines")
        << Files { { "Smith-John", SmithJohn }, { "Short-Sam", "Sam\r\nShort\r\n" } }
        << QByteArray("Short-Sam\r\nSmith-John\r\n") << QByteArray()
        << QByteArray("tovrin-cards: Short-Sam: cannot be read: List index out of bounds (2)\n")
        << 1;
}

void DuplicatesCommandTest::listing()
{
    QFETCH(Files, entries);
    QFETCH(QByteArray, list);
    const WorkingFolder folder;
    writeFolder(entries, list);
    const Run run = cards(m_state.path(), { "duplicates", "--parsable", "--region", "US" });
    QTEST(run.out, "out");
    QTEST(run.err, "err");
    QTEST(run.status, "status");
}

void DuplicatesCommandTest::readableListing()
{
    const WorkingFolder folder;
    writeFolder(People, PeopleList);
    // The region comes from the locale when no --region is given.
    const Run run = cards(m_state.path(), { "duplicates" });
    QCOMPARE(run.out,
        QByteArray("1. The same person: John-Smith, Smith-J., Smith-John\n"
                   "   John-Smith = Smith-John: e-mail john@example.org\n"
                   "   Smith-J. = Smith-John: e-mail john@example.org, phone +15550100199\n"
                   "2. Possibly the same person: Berg-Anna, Berg-Erik\n"
                   "   Berg-Anna ~ Berg-Erik: e-mail berg@example.org\n"
                   "2 groups: 1 the same person, 1 possibly\n"));
    QCOMPARE(run.status, 0);
}

void DuplicatesCommandTest::wrongUsage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("unknown option") << QStringList { "duplicates", "--fast" };
    QTest::newRow("dry run without merge") << QStringList { "duplicates", "--dry-run" };
    QTest::newRow("undo and merge") << QStringList { "duplicates", "--undo", "--merge" };
    QTest::newRow("region of three letters") << QStringList { "duplicates", "--region", "USA" };
    QTest::newRow("region missing") << QStringList { "duplicates", "--region" };
}

void DuplicatesCommandTest::wrongUsage()
{
    QFETCH(QStringList, args);
    const WorkingFolder folder;
    writeFolder(People, PeopleList);
    const Files before = dataFiles(folder);
    const Run run = cards(m_state.path(), args);
    QCOMPARE(run.status, 2);
    QVERIFY(run.err.startsWith("tovrin-cards: "));
    QCOMPARE(dataFiles(folder), before);
}

void DuplicatesCommandTest::merge_data()
{
    QTest::addColumn<Files>("entries");
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<Files>("after"); // every file of Data, the master list among them
    QTest::addColumn<QByteArray>("out");

    // Smith-John has the most fields: it is kept, its name stays; the texts the others differ
    // in are noted once, in list order, the e-mail in other letter case and the number written
    // otherwise not. Its empty fax takes Smith-J.'s.
    QTest::newRow("a same group into the fullest entry")
        << People << PeopleList << QStringList()
        << Files { { "Berg-Anna.dat", BergAnna }, { "Berg-Erik.dat", BergErik },
               { "Smith-John.dat",
                   entryFile({ "John", "Smith", "1 Elm St", "", "Boston", "MA", "02108",
                       "+1 (555) 010-0199", "555-010-0190", "john@example.org", "Met at the fair",
                       "First Name elsewhere: Smith", "Last Name elsewhere: John",
                       "City elsewhere: Cambridge", "First Name elsewhere: J.",
                       "From the old CSV" }) },
               { "masterlist.tvx", "Berg-Anna\r\nBerg-Erik\r\nSmith-John\r\n" } }
        << QByteArray("merged John-Smith, Smith-J. into Smith-John\n3 entries merged into 1\n");
    QTest::newRow("with --names, the possible group too")
        << Files { { "Berg-Anna", BergAnna }, { "Berg-Erik", BergErik } }
        << QByteArray("Berg-Anna\r\nBerg-Erik\r\n") << QStringList { "--names" }
        << Files { { "Berg-Anna.dat",
                       entryFile({ "Anna", "Berg", "", "", "", "", "", "", "", "berg@example.org",
                           "First Name elsewhere: Erik" }) },
               { "masterlist.tvx", "Berg-Anna\r\n" } }
        << QByteArray("merged Berg-Erik into Berg-Anna\n2 entries merged into 1\n");
    QTest::newRow("a possible group stays without --names")
        << Files { { "Berg-Anna", BergAnna }, { "Berg-Erik", BergErik } }
        << QByteArray("Berg-Anna\r\nBerg-Erik\r\n") << QStringList()
        << Files { { "Berg-Anna.dat", BergAnna }, { "Berg-Erik.dat", BergErik },
               { "masterlist.tvx", "Berg-Anna\r\nBerg-Erik\r\n" } }
        << QByteArray("0 entries merged into 0\n");
}

void DuplicatesCommandTest::merge()
{
    QFETCH(Files, entries);
    QFETCH(QByteArray, list);
    QFETCH(QStringList, options);
    QFETCH(Files, after);
    const WorkingFolder folder;
    writeFolder(entries, list);
    const Files before = dataFiles(folder);
    const Run merged = cards(
        m_state.path(), QStringList { "duplicates", "--merge", "--region", "US" } + options);
    QCOMPARE(merged.err, QByteArray());
    QTEST(merged.out, "out");
    QCOMPARE(merged.status, 0);
    QCOMPARE(dataFiles(folder), after);

    const Run undone = cards(m_state.path(), { "duplicates", "--undo" });
    QCOMPARE(undone.status, 0);
    QCOMPARE(undone.err, QByteArray());
    if (after != before)
        QCOMPARE(dataFiles(folder), before);
}

void DuplicatesCommandTest::dryRunWritesNothing()
{
    const WorkingFolder folder;
    writeFolder(People, PeopleList);
    const Files before = dataFiles(folder);
    const QStringList records = QDir(m_state.path() + "/tovrin").entryList(QDir::Files);
    const Run run = cards(m_state.path(), { "duplicates", "--merge", "--dry-run", "--names" });
    QCOMPARE(run.out,
        QByteArray("merged John-Smith, Smith-J. into Smith-John\n"
                   "merged Berg-Erik into Berg-Anna\n"
                   "5 entries merged into 2 (dry run: nothing was written)\n"));
    QCOMPARE(run.status, 0);
    QCOMPARE(dataFiles(folder), before);
    QCOMPARE(QDir(m_state.path() + "/tovrin").entryList(QDir::Files), records);
}

void DuplicatesCommandTest::undoRefusedAfterAChange()
{
    const WorkingFolder folder;
    writeFolder(People, PeopleList);
    QCOMPARE(cards(m_state.path(), { "duplicates", "--merge", "--region", "US" }).status, 0);
    // The window's Save of the kept entry, through storage as the window writes.
    FileSystem files;
    Entry changed = readEntry(files, QStringLiteral("Smith-John"));
    changed[EntryField::City] = QStringLiteral("Salem");
    writeEntry(files, changed);
    const Files afterSave = dataFiles(folder);

    const Run run = cards(m_state.path(), { "duplicates", "--undo" });
    QCOMPARE(run.status, 1);
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(run.err,
        QByteArray("tovrin-cards: the last merge is not undone, since these entries were changed "
                   "after it: Smith-John; nothing was restored\n"));
    QCOMPARE(dataFiles(folder), afterSave);
}

void DuplicatesCommandTest::mergeLosesNoByte()
{
    const WorkingFolder folder;
    // Lone LF line ends, bytes that are not UTF-8, and a tab: all of it comes back.
    const QByteArray lf = "Hans\nM\xfcller\nAm Bach 2\n\n\n\n\n555 0111\n\n\nNote\tone\n";
    writeFolder({ { "M\xfcller-Hans", lf }, { "M\xfcLLER-H.", MuellerInitial },
                    { "Smith-John", SmithJohn }, { "Smith-J.", SmithJ } },
        "M\xfcLLER-H.\r\nM\xfcller-Hans\r\nSmith-J.\r\nSmith-John\r\n");
    const Files before = dataFiles(folder);
    const Run merged = cards(m_state.path(), { "duplicates", "--merge", "--region", "US" });
    QCOMPARE(merged.status, 0);
    const Files after = dataFiles(folder);
    QCOMPARE(after.keys(),
        (QList<QByteArray> { "M\xfcller-Hans.dat", "Smith-John.dat", "masterlist.tvx" }));

    // Every removed file and every file rewritten is in the undo record, bytes as they were.
    QByteArray records;
    for (const QString &name : QDir(m_state.path() + "/tovrin").entryList({ "*.undo" }))
        records += WorkingFolder::read(QFile::encodeName(m_state.path() + "/tovrin/" + name));
    for (auto at = before.cbegin(); at != before.cend(); ++at) {
        if (after.value(at.key()) != at.value() && at.key() != "masterlist.tvx")
            QVERIFY2(records.contains(at.value()), at.key().constData());
    }
    QCOMPARE(cards(m_state.path(), { "duplicates", "--undo" }).status, 0);
    QCOMPARE(dataFiles(folder), before);
}

void DuplicatesCommandTest::undoOfRunsInTurn()
{
    const WorkingFolder folder;
    writeFolder(People, PeopleList);
    const Files first = dataFiles(folder);
    QCOMPARE(cards(m_state.path(), { "duplicates", "--merge" }).status, 0);
    const Files second = dataFiles(folder);
    QCOMPARE(cards(m_state.path(), { "duplicates", "--merge", "--names" }).status, 0);
    QCOMPARE(dataFiles(folder).size(), 3); // Berg-Anna, Smith-John and the list

    const Run undone = cards(m_state.path(), { "duplicates", "--undo" });
    QCOMPARE(undone.out,
        QByteArray("restored Berg-Anna as it was before, and Berg-Erik\n2 entries restored\n"));
    QCOMPARE(dataFiles(folder), second);
    QCOMPARE(cards(m_state.path(), { "duplicates", "--undo" }).status, 0);
    QCOMPARE(dataFiles(folder), first);
    const Run nothing = cards(m_state.path(), { "duplicates", "--undo" });
    QCOMPARE(nothing.out, QByteArray("No merge to undo\n"));
    QCOMPARE(nothing.status, 0);
}

QTEST_GUILESS_MAIN(DuplicatesCommandTest)
#include "duplicates_command_test.moc"
