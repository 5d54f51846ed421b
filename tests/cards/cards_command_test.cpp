/*
 * Runs the built tovrin-cards program as a child process and checks what a user would see of it:
 * exit status, output, messages and the files left on disk. A typical test makes a WorkingFolder,
 * which becomes the current folder and so the one the child starts in, writes a master list and
 * input there, calls cards() and compares bytes. Relative paths here depend on that folder, so it
 * has to exist before files are written or the program is run. Some tests also read or write
 * entries in this process, through the shared fileSystem, to set up or check what the program
 * does.
 */
#include "card_uid.h"
#include "entry_file.h"
#include "file_system.h"
#include "master_list.h"
#include "program_arguments.h"
#include "working_folder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

// The files as the program reaches them: one for the whole run, as the program has one.
FileSystem fileSystem;

// What one finished run left behind, held by value, so it outlasts the temporary files it was read
// from.
struct Run
{
    // Stays -1 when the child did not exit by itself, so a crash cannot match an expected 0, 1 or
    // 2.
    int status = -1;
    QByteArray out;
    QByteArray err;
    long peakKilobytes = 0; // the child's peak resident memory

    // The trim removes the final newline, which would otherwise add an empty last line. Empty
    // output gives a list of one empty line, so front() and back() always have something to
    // return.
    QByteArrayList outLines() const { return out.trimmed().split('\n'); }
};

// Runs tovrin-cards in the working folder, its output caught in files, so that its own peak memory
// can be read from wait4.
Run cards(const QStringList &args, const QByteArray &input = QByteArray())
{
    // A folder of its own, so the caught files do not show up in a test's listing of the working
    // folder. It is deleted when this function returns, so the output has to be read before that.
    QTemporaryDir io;
    // Encoded before the fork, so that the child has only system calls left to make before it
    // becomes the program.
    const QByteArray in = QFile::encodeName(io.filePath("in")),
                     out = QFile::encodeName(io.filePath("out")),
                     err = QFile::encodeName(io.filePath("err"));
    QFile inFile(io.filePath("in"));
    if (!inFile.open(QIODevice::WriteOnly) || inFile.write(input) != input.size())
        qFatal("cannot write the input");
    // Closing writes out what QFile still buffers. Without it the child could open the file and
    // find its input short.
    inFile.close();
    ProgramArguments argv(TOVRIN_CARDS, args);
    // fork rather than posix_spawn: a child that shares this process's memory until it starts
    // the program (vfork) inherits this process's peak as its own.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Used in the child alone. Failure ends it with _exit, which skips the exit handlers and
        // buffers copied from the test process, and with status 127, which no test expects. Files
        // need no reader while the child runs, whereas a full pipe would block it.
        const auto redirect = [](const QByteArray &path, int fd, int flags) {
            const int opened = ::open(path.constData(), flags, 0600);
            if (opened < 0 || ::dup2(opened, fd) < 0)
                ::_exit(127);
            ::close(opened);
        };
        redirect(in, 0, O_RDONLY);
        redirect(out, 1, O_WRONLY | O_CREAT | O_TRUNC);
        redirect(err, 2, O_WRONLY | O_CREAT | O_TRUNC);
        ::execv(TOVRIN_CARDS, argv.argv());
        ::_exit(127);
    }
    if (pid < 0)
        qFatal("cannot start tovrin-cards");
    Run run;
    int status = 0;
    // wait4 gives the usage of this one child. getrusage with RUSAGE_CHILDREN would give the
    // largest peak of the children waited for so far, and a big run would hide a small one after
    // it.
    struct rusage usage = {};
    ::wait4(pid, &status, 0, &usage);
    // The exit code has a meaning only if the child exited; after a signal the status is set to
    // -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Linux counts ru_maxrss in kilobytes.
    run.peakKilobytes = usage.ru_maxrss;
    QFile outFile(io.filePath("out")), errFile(io.filePath("err"));
    outFile.open(QIODevice::ReadOnly);
    errFile.open(QIODevice::ReadOnly);
    run.out = outFile.readAll();
    run.err = errFile.readAll();
    return run;
}

// Returns a fixture's bytes unchanged. A missing one ends the whole test program, since going on
// with empty bytes would give failures that point at the wrong place.
QByteArray fixture(const QString &name)
{
    QFile file(QStringLiteral(TOVRIN_CARD_FIXTURES "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

// Together these hold 15 cards: 14 give an entry and one has nothing to name it by. ExpectedNames
// and the counts 14, 15 and 18 in the tests below follow from that, so a file added here changes
// them too.
const QStringList Fixtures = { "android-21.vcf", "evolution-30.vcf", "gmail-30.vcf",
    "iphone-30.vcf", "macab-30.vcf", "outlook-21.vcf", "quirks.vcf", "thunderbird-40.vcf" };

// The fixtures copied into the working folder, so that messages name them as `cards/<name>`.
QStringList copyFixtures()
{
    // Made below the current folder, so a WorkingFolder must exist before the call.
    QDir().mkdir("cards");
    QStringList paths;
    for (const QString &name : Fixtures) {
        WorkingFolder::write(("cards/" + name).toUtf8(), fixture(name));
        paths.append("cards/" + name);
    }
    return paths;
}

// Every file below Data with its bytes.
QMap<QByteArray, QByteArray> dataFiles(const WorkingFolder &folder)
{
    // A map compares by path and content, whatever order the files were listed in, so two
    // snapshots can be compared whole. The master list is among the files: 14 entries give a size
    // of 15.
    QMap<QByteArray, QByteArray> files;
    for (const QByteArray &path : folder.listing()) {
        if (path.startsWith("Data/"))
            files.insert(path, WorkingFolder::read(path));
    }
    return files;
}

// The first line that holds the part. It is empty if none does, so a comparison with the expected
// line then fails.
QByteArray lineWith(const QByteArray &text, const QByteArray &part)
{
    for (const QByteArray &line : text.split('\n')) {
        if (line.contains(part))
            return line;
    }
    return QByteArray();
}

// Fills the fields in the order of an entry file: first name, last name, and so on to the notes.
// The index is not checked, so the list must not be longer than an entry's fields; a shorter one
// leaves the rest as Entry sets them.
Entry entryOf(const QStringList &fields)
{
    Entry entry;
    for (qsizetype k = 0; k < fields.size(); ++k)
        entry.fields[std::size_t(k)] = fields[k];
    return entry;
}

// The master list after importing the fixtures: last name, hyphen, first name, with the hyphen
// kept where one part is empty, as in "-Tomasz" and "Cher-". The order ignores case, which puts
// "only.mail" before "Raman". Some literals are split after an escape because \x takes all hex
// digits that follow: "\xAD" and "a" in one literal would be read as a single escape.
const QByteArray ExpectedNames
    = "-Tomasz\r\n555 0101-\r\nAcme Widgets-\r\nBlue Door Bakery-\r\nCher-\r\n"
      "G\xC3\xB3mez Ruiz-Ana Mar\xC3\xAD"
      "a\r\nHopper-Mary Grace\r\n"
      "Lef\xC3\xA8vre-\xC3\x89mile\r\nLovelace-Ada\r\nM\xC3\xBCller-J\xC3\xBCrgen\r\n"
      "Nakamura-Aiko\r\nO'Neill-Siobh\xC3\xA1n\r\nonly.mail@example.com-\r\n"
      "Raman-Priya\r\n";

} // namespace

// Read by AddressSanitizer at start-up, where it is built in; ASAN_OPTIONS may still override it.
extern "C" const char *__asan_default_options() { return "quarantine_size_mb=8"; }

// QtTest runs the private slots in the order they are declared, initTestCase first and once. A
// slot ending in _data is no test itself: it supplies the rows for the slot of the same name,
// which then runs once for each row.
class CardsCommandTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void importsEveryFixture();
    void secondImportIsAllDuplicates();
    void importsFromStandardInput();
    void nameRepeatedInOneImportIsADuplicate();
    void replaceOverwritesListedEntries();
    void refusedNamesAreSkipped_data();
    void refusedNamesAreSkipped();
    void dryRunWritesNothing();
    void filesThatAreNoCardFiles_data();
    void filesThatAreNoCardFiles();
    void missingDataFolder();
    void folderOptionLeavesFilesWhereTheUserIs();
    void usageErrors_data();
    void usageErrors();
    void helpFitsAScreen();
    void failedWriteKeepsWrittenNamesListed();
    void longImportShowsProgress();
    void unwritableMasterListTakesNewFilesAway();
    void importsOtherProgramsCsv();
    void exportedUidsStay();
    void vcardFolderReadsBack();
    void csvExportNamesBytesNotUtf8();
    void roundTrip();
    void hostileFiles_data();
    void hostileFiles();
};

// Changes this process's environment, which the forked children inherit, so it has to happen
// before the first run.
void CardsCommandTest::initTestCase()
{
    // Messages are compared in English; the collation is the C locale's unless CI says more.
    qputenv("LANGUAGE", "C");
    // Under AddressSanitizer freed memory is held back (256 MB by default) to catch its use, so
    // the peak memory of a run would be the sanitizer's, not the program's; a small hold keeps
    // the check meaningful there too. This process forks the runs, so it keeps a small one too.
    const QByteArray asan = qgetenv("ASAN_OPTIONS");
    // Added at the end, so options already set are kept and this value wins over an earlier one of
    // the same name. For example, "detect_leaks=0" becomes "detect_leaks=0:quarantine_size_mb=8".
    qputenv("ASAN_OPTIONS", asan + (asan.isEmpty() ? "" : ":") + "quarantine_size_mb=8");
}

void CardsCommandTest::importsEveryFixture()
{
    WorkingFolder folder;
    WorkingFolder::write("Data/masterlist.tvx", "");
    // The status is 0 although one card is skipped: a skipped card is reported but does not fail
    // the run.
    const Run run = cards(QStringList { "import" } + copyFixtures());
    QCOMPARE(run.status, 0);
    // The whole output is compared, so an unexpected extra message fails too. The skipped card
    // comes first, then what was not kept, then the totals.
    QCOMPARE(run.outLines(),
        QByteArrayList(
            { "cards/quirks.vcf, card 4 at line 13 (no name): has no name, organization, "
              "e-mail or phone",
                "Not kept: 2 PHOTO", "14 imported, 1 skipped" }));
    QCOMPARE(WorkingFolder::read("Data/masterlist.tvx"), ExpectedNames);
    // One line for each of the eleven fields. The phone is the eighth, and the category, which has
    // no field of its own, goes into the notes, the eleventh.
    QCOMPARE(WorkingFolder::read("Data/-Tomasz.dat"),
        QByteArray("Tomasz\r\n\r\n\r\n\r\n\r\n\r\n\r\n+48 22 123 45 67\r\n\r\n\r\nCategories: "
                   "myContacts\r\n"));
    // The 14 entry files and the master list.
    QCOMPARE(dataFiles(folder).size(), 15);
}

void CardsCommandTest::secondImportIsAllDuplicates()
{
    WorkingFolder folder;
    WorkingFolder::write("Data/masterlist.tvx", "");
    const QStringList files = copyFixtures();
    QCOMPARE(cards(QStringList { "import" } + files).status, 0);
    // Taken between the two runs, so the last comparison shows that the second one changed no byte
    // of an entry or of the list.
    const QMap<QByteArray, QByteArray> before = dataFiles(folder);
    const Run again = cards(QStringList { "import" } + files);
    QCOMPARE(again.status, 0);
    QCOMPARE(again.outLines().back(), "0 imported, 15 skipped");
    // The 15 skipped are these 14 duplicates and the card without a name, which is skipped again
    // for its own reason.
    QCOMPARE(again.out.count("an entry of this name exists (--replace overwrites it)"), 14);
    // Only the first line that mentions the file is compared. It shows how a card is located:
    // file, card number, line and name.
    QCOMPARE(lineWith(again.out, "gmail"),
        "cards/gmail-30.vcf, card 1 at line 1 (Raman-Priya): an entry of this name exists "
        "(--replace overwrites it)");
    QCOMPARE(dataFiles(folder), before);
}

// The file name "-" stands for standard input. The list comes out sorted rather than in card
// order: "Raman-Priya" is the first card of this file, yet "-Tomasz" is listed before it.
void CardsCommandTest::importsFromStandardInput()
{
    WorkingFolder folder;
    WorkingFolder::write("Data/masterlist.tvx", "");
    const Run run = cards({ "import", "-" }, fixture("gmail-30.vcf"));
    QCOMPARE(run.status, 0);
    QCOMPARE(run.outLines().back(), "2 imported, 0 skipped");
    QCOMPARE(WorkingFolder::read("Data/masterlist.tvx"), "-Tomasz\r\nRaman-Priya\r\n");
}

// Names that differ only in case are the same name. --replace allows overwriting entries from
// before the import, not those the import itself has just made, so the second card is skipped and
// the phone number stays "1" from the first.
void CardsCommandTest::nameRepeatedInOneImportIsADuplicate()
{
    WorkingFolder folder;
    WorkingFolder::write("Data/masterlist.tvx", "");
    WorkingFolder::write("two.vcf",
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;Jane;;;\r\nTEL:1\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:DOE;JANE;;;\r\nTEL:2\r\nEND:VCARD\r\n");
    const Run run = cards({ "import", "--replace", "two.vcf" });
    QCOMPARE(run.status, 0);
    QCOMPARE(run.outLines(),
        QByteArrayList(
            { "two.vcf, card 2 at line 6 (DOE-JANE): the same name as an earlier card of "
              "this import",
                "1 imported, 1 skipped" }));
    QCOMPARE(WorkingFolder::read("Data/masterlist.tvx"), "Doe-Jane\r\n");
    QCOMPARE(readEntry(fileSystem, "Doe-Jane")[EntryField::Phone], "1");
}

void CardsCommandTest::replaceOverwritesListedEntries()
{
    WorkingFolder folder;
    // Zeta-Zed is listed without an entry file. The import has to merge its names into this list
    // and keep those it does not touch.
    WorkingFolder::write("Data/masterlist.tvx", "Raman-Priya\r\nZeta-Zed\r\n");
    WorkingFolder::write(
        "Data/Raman-Priya.dat", "Priya\r\nRaman\r\n\r\n\r\n\r\n\r\n\r\nold\r\n\r\n\r\n\r\n");
    WorkingFolder::write("gmail.vcf", fixture("gmail-30.vcf"));
    const Run run = cards({ "import", "--replace", "gmail.vcf" });
    QCOMPARE(run.status, 0);
    // An overwritten entry counts as imported like a new one: Raman-Priya is replaced and -Tomasz
    // is added.
    QCOMPARE(run.outLines().back(), "2 imported, 0 skipped");
    QCOMPARE(readEntry(fileSystem, "Raman-Priya")[EntryField::Phone], "+91 98450 12345");
    // Raman-Priya is still listed once, and the new name is sorted in before it.
    QCOMPARE(WorkingFolder::read("Data/masterlist.tvx"), "-Tomasz\r\nRaman-Priya\r\nZeta-Zed\r\n");
}

// Each row has the property line that gives the card its name and the name as the message should
// show it, last name first.
void CardsCommandTest::refusedNamesAreSkipped_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("slash") << QByteArray("N:AC/DC;;;;") << QByteArray("AC/DC-");
    QTest::newRow("up and out") << QByteArray("N:../../escaped;x;;;")
                                << QByteArray("../../escaped-x");
    // The C++ literal halves the backslashes once and the vCard escape halves them again: four
    // here are two in the file and one in the name.
    QTest::newRow("backslashes") << QByteArray("N:..\\\\..\\\\escaped;x;;;")
                                 << QByteArray("..\\..\\escaped-x");
    // With FN alone, the last word becomes the last name, so "a:b *c" is shown as "*c-a:b".
    QTest::newRow("colon and star") << QByteArray("FN:a:b *c") << QByteArray("*c-a:b");
    // The tab appears only after =09 is decoded, so the check has to look at the decoded name. The
    // message shows it as \x09 instead of sending a control character to the terminal.
    QTest::newRow("a tab by quoted-printable")
        << QByteArray("N;ENCODING=QUOTED-PRINTABLE:Tab=09Here;x;;;")
        << QByteArray("Tab\\x09Here-x");
}

void CardsCommandTest::refusedNamesAreSkipped()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, shown);
    WorkingFolder folder;
    WorkingFolder::write("Data/masterlist.tvx", "");
    WorkingFolder::write("bad.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\n" + name + "\r\nEND:VCARD\r\n");
    // Taken after bad.vcf is written, so the listing must be exactly the same after the run.
    const QList<QByteArray> before = folder.listing();
    const Run run = cards({ "import", "bad.vcf" });
    QCOMPARE(run.status, 0);
    QCOMPARE(run.outLines().front(),
        "bad.vcf, card 1 at line 1 (" + shown
            + "): its name holds a character that no file name may hold (\\ / : * ? \" < > | or "
              "a control character)");
    QCOMPARE(run.outLines().back(), "0 imported, 1 skipped");
    QCOMPARE(folder.listing(), before);
    // The listing covers only the working folder, so the places outside it are looked at directly.
    // From here, Data/../../escaped-x.dat would be ../escaped-x.dat; the folder above that is
    // checked as well.
    QVERIFY(!QFile::exists("../escaped-x.dat"));
    QVERIFY(!QFile::exists("../../escaped-x.dat"));
}

void CardsCommandTest::dryRunWritesNothing()
{
    WorkingFolder folder;
    // The name is listed but has no entry file here. The master list alone is enough to make the
    // card a duplicate.
    WorkingFolder::write("Data/masterlist.tvx", "Raman-Priya\r\n");
    const QStringList files = copyFixtures();
    const QList<QByteArray> before = folder.listing();
    const Run run = cards(QStringList { "import", "--dry-run" } + files);
    QCOMPARE(run.status, 0);
    // Of the 15 cards, Raman-Priya is already listed and one has no name, which leaves 13. A dry
    // run reports the same decisions a real one would make.
    QCOMPARE(run.outLines().back(), "13 imported, 2 skipped (dry run: nothing was written)");
    QVERIFY(run.out.contains("(Raman-Priya): an entry of this name exists"));
    // The listing shows that no file came or went, but not a change inside one, so the master list
    // is compared by content as well.
    QCOMPARE(folder.listing(), before);
    QCOMPARE(WorkingFolder::read("Data/masterlist.tvx"), "Raman-Priya\r\n");
}

// The column "line" is the first line of output expected. The test also takes the name of the file
// to import from it, up to the first colon.
void CardsCommandTest::filesThatAreNoCardFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("text") << QByteArray("Dear Jane,\r\n")
                          << QByteArray(
                                 "x: is neither a vCard file nor a CSV file as export writes it");
    QTest::newRow("empty") << QByteArray()
                           << QByteArray(
                                  "x: is neither a vCard file nor a CSV file as export writes it");
    // A known header is enough to make this a card file, so it is reported as holding no card and
    // not as something else.
    QTest::newRow("CSV header only")
        << QByteArray("First Name,Last Name,Address Line 1,Address Line "
                      "2,City,State,Zip,Phone,Fax,E-mail,Notes\r\n")
        << QByteArray("x: holds no card");
    // The test still writes its empty bytes to x here, but imports missing.vcf, which does not
    // exist. The next row imports the folder Data in the same way.
    QTest::newRow("missing") << QByteArray()
                             << QByteArray(
                                    "missing.vcf: cannot be read: No such file or directory");
    QTest::newRow("a folder") << QByteArray() << QByteArray("Data: cannot be read: Is a directory");
    QTest::newRow("a CSV header without a column for a name")
        << QByteArray("Phone,City\r\n555,Oslo\r\n")
        << QByteArray("x: is a CSV file with no column for a name; the headings understood for "
                      "one are First Name, Given Name, Last Name, Family Name, Surname, Name, "
                      "Display Name, Full Name, Company, Organization, Organization 1 - Name, "
                      "E-mail, Email, E-mail Address, Primary Email, E-mail 1 - Value");
}

void CardsCommandTest::filesThatAreNoCardFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, line);
    WorkingFolder folder;
    WorkingFolder::write("Data/masterlist.tvx", "");
    WorkingFolder::write("x", bytes);
    WorkingFolder::write("good.vcf", fixture("gmail-30.vcf"));
    // For "missing.vcf: cannot be read: ..." this gives "missing.vcf", so the row decides which
    // file the program is asked for.
    const QString file = QString::fromUtf8(line.left(line.indexOf(':')));
    // The good file after the bad one is still imported; the run fails all the same.
    const Run run = cards({ "import", file, "good.vcf" });
    QCOMPARE(run.status, 1);
    // The unusable file gets a line of its own and is not counted as a skipped card.
    QCOMPARE(run.outLines(), QByteArrayList({ line, "2 imported, 0 skipped" }));
    QCOMPARE(WorkingFolder::read("Data/masterlist.tvx"), "-Tomasz\r\nRaman-Priya\r\n");
}

void CardsCommandTest::missingDataFolder()
{
    // With false the folder is made without Data, the state this test is about.
    WorkingFolder folder(false);
    WorkingFolder::write("good.vcf", fixture("gmail-30.vcf"));
    for (const QStringList &args :
        { QStringList { "import", "good.vcf" }, QStringList { "export", "--csv", "-" } }) {
        const Run run = cards(args);
        QCOMPARE(run.status, 1);
        // Only the start is compared, because the path that follows differs from run to run.
        QVERIFY2(
            run.err.startsWith("tovrin-cards: there is no folder Data in "), run.err.constData());
        // Nothing goes to standard output, so an export into a pipe does not pass on half a file.
        // The listing then shows that the program did not create Data itself.
        QCOMPARE(run.out, QByteArray());
        QCOMPARE(folder.listing(), QList<QByteArray> { "good.vcf" });
    }
}

// --folder chooses where Data is looked for, while the other file names still count from the
// folder the user is in.
void CardsCommandTest::folderOptionLeavesFilesWhereTheUserIs()
{
    WorkingFolder folder(false);
    QVERIFY(QDir().mkpath(QStringLiteral("Tovrin/Data")));
    WorkingFolder::write("Tovrin/Data/masterlist.tvx", "");
    WorkingFolder::write("good.vcf", fixture("gmail-30.vcf"));
    // A decoy: were good.vcf looked for in Tovrin, this text would be found instead of the cards
    // and the import would fail.
    WorkingFolder::write("Tovrin/good.vcf", "not a card");
    // Before the verb and among its options, the files named from where the user is.
    QCOMPARE(cards({ "--folder", "Tovrin", "import", "good.vcf" }).status, 0);
    QCOMPARE(WorkingFolder::read("Tovrin/Data/masterlist.tvx"), "-Tomasz\r\nRaman-Priya\r\n");
    QCOMPARE(cards({ "export", "--folder", "Tovrin", "--csv", "out.csv" }).status, 0);
    QVERIFY(WorkingFolder::read("out.csv").contains("Raman"));
    QVERIFY(!WorkingFolder::exists("Tovrin/out.csv"));
    // The same folder by its absolute path, and with a third verb.
    QCOMPARE(cards({ "--folder", QDir::current().absoluteFilePath("Tovrin"), "query", "--format",
                       "plain", "raman" })
                 .status,
        0);

    const Run nowhere = cards({ "--folder", "Nowhere", "import", "good.vcf" });
    // A folder that cannot be entered is a failure at work, status 1. The option without its
    // value, below, is wrong usage, status 2.
    QCOMPARE(nowhere.status, 1);
    QCOMPARE(nowhere.err,
        QByteArray("tovrin-cards: Nowhere: cannot be entered: No such file or directory\n"));
    QCOMPARE(cards({ "import", "good.vcf", "--folder" }).status, 2);
}

void CardsCommandTest::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("nothing") << QStringList();
    QTest::newRow("unknown command") << QStringList { "print" };
    QTest::newRow("import without files") << QStringList { "import", "--replace" };
    QTest::newRow("unknown option") << QStringList { "import", "--force", "x.vcf" };
    QTest::newRow("export without format") << QStringList { "export", "x.vcf" };
    QTest::newRow("export of two formats") << QStringList { "export", "--csv", "--vcard", "x" };
}

// Wrong usage gives status 2 and ends with the pointer to the help, whatever message comes before
// it.
void CardsCommandTest::usageErrors()
{
    QFETCH(QStringList, args);
    WorkingFolder folder;
    const Run run = cards(args);
    QCOMPARE(run.status, 2);
    QVERIFY(run.err.endsWith("Try 'tovrin-cards --help'.\n"));
    // Data is what WorkingFolder made. A refused call leaves nothing beside it, not even the file
    // an export was to write.
    QCOMPARE(folder.listing(), QList<QByteArray> { "Data" });
}

void CardsCommandTest::helpFitsAScreen()
{
    const Run run = cards({ "--help" });
    QCOMPARE(run.status, 0);
    // The output is not trimmed, so the newline at its end gives an empty last piece that counts
    // towards the 28.
    const QByteArrayList lines = run.out.split('\n');
    // Four verbs with a line of usage each and the exit statuses, in a tall terminal.
    QVERIFY(lines.size() <= 28);
    // Decoded before measuring, because the width is one of characters: a letter of two bytes in
    // UTF-8 takes one column.
    for (const QByteArray &line : lines)
        QVERIFY2(QString::fromUtf8(line).size() <= 80, line.constData());
    // Only key words are looked for, so the help can be reworded while these stay in it.
    for (const char *word : { "import", "--replace", "--dry-run", "export", "--vcard", "--csv",
             "Data", "N imported, M skipped", "duplicates", "--undo", "Exit status: 0", "1 a file",
             "2 wrong usage" })
        QVERIFY2(run.out.contains(word), word);
}

// An import that fails halfway must leave a list that matches the files. The entry of the second
// card is read-only, so Alpha is written, Doe-Jane fails and Omega is not reached.
void CardsCommandTest::failedWriteKeepsWrittenNamesListed()
{
    WorkingFolder folder;
    WorkingFolder::write("Data/masterlist.tvx", "Doe-Jane\r\n");
    WorkingFolder::write(
        "Data/Doe-Jane.dat", "Jane\r\nDoe\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n");
    ::chmod("Data/Doe-Jane.dat", 0444);
    WorkingFolder::write("three.vcf",
        "BEGIN:VCARD\r\nN:Alpha;Al;;;\r\nEND:VCARD\r\nBEGIN:VCARD\r\nN:Doe;Jane;;;\r\nTEL:2\r\nEND:"
        "VCARD\r\n"
        "BEGIN:VCARD\r\nN:Omega;Om;;;\r\nEND:VCARD\r\n");
    const Run run = cards({ "import", "--replace", "three.vcf" });
    QCOMPARE(run.status, 1);
    QCOMPARE(run.outLines(),
        QByteArrayList({ "three.vcf, card 2 at line 4 (Doe-Jane): cannot be written: Cannot create "
                         "file .\\Data\\Doe-Jane.dat",
            "1 imported, 0 skipped" }));
    // The entry written before the failure is listed; nothing after it was tried.
    QCOMPARE(WorkingFolder::read("Data/masterlist.tvx"), "Alpha-Al\r\nDoe-Jane\r\n");
    QVERIFY(WorkingFolder::exists("Data/Alpha-Al.dat"));
    QVERIFY(!WorkingFolder::exists("Data/Omega-Om.dat"));
    // The failed write must leave the old entry whole, not emptied or cut short.
    QCOMPARE(WorkingFolder::read("Data/Doe-Jane.dat"),
        "Jane\r\nDoe\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n");
}

// Every entry written is listed, or taken away again: with the master list read-only, the files
// the import made go, and the one it replaced (its old text gone) is named.
void CardsCommandTest::unwritableMasterListTakesNewFilesAway()
{
    WorkingFolder folder;
    WorkingFolder::write("Data/masterlist.tvx", "Doe-Jane\r\n");
    WorkingFolder::write(
        "Data/Doe-Jane.dat", "Jane\r\nDoe\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n");
    ::chmod("Data/masterlist.tvx", 0444);
    WorkingFolder::write("three.vcf",
        "BEGIN:VCARD\r\nN:Alpha;Al;;;\r\nEND:VCARD\r\nBEGIN:VCARD\r\nN:Doe;Jane;;;\r\nTEL:2\r\nEND:"
        "VCARD\r\nBEGIN:VCARD\r\nN:Omega;Om;;;\r\nEND:VCARD\r\n");
    // Here the entries can be written and the list cannot, so the failure comes only when the
    // names are to be recorded.
    const Run run = cards({ "import", "--replace", "three.vcf" });
    QCOMPARE(run.status, 1);
    QCOMPARE(run.err,
        "tovrin-cards: Cannot create file .\\Data\\masterlist.tvx; the entry files this import "
        "made since the master list was last written are taken away again; these listed entries "
        "were overwritten and keep the imported text: Doe-Jane\n");
    // Three cards were written, but the two new files are taken away again, which leaves the
    // replaced one to count.
    QCOMPARE(run.outLines(), QByteArrayList { "1 imported, 0 skipped" });
    QCOMPARE(
        dataFiles(folder).keys(), QByteArrayList({ "Data/Doe-Jane.dat", "Data/masterlist.tvx" }));
    // The new phone number, 2, is on the eighth line: the old text cannot be brought back, which
    // is why the message names this entry.
    QCOMPARE(WorkingFolder::read("Data/Doe-Jane.dat"),
        "Jane\r\nDoe\r\n\r\n\r\n\r\n\r\n\r\n2\r\n\r\n\r\n\r\n");
    QCOMPARE(WorkingFolder::read("Data/masterlist.tvx"), "Doe-Jane\r\n");
}

// Progress goes to a terminal only: cards done out of the total the file's size makes likely,
// one line rewritten in place and taken away at the end. In a log or a pipe there is none.
void CardsCommandTest::longImportShowsProgress()
{
    WorkingFolder folder;
    WorkingFolder::write("Data/masterlist.tvx", "");
    QByteArray many;
    // Starting at 10000 keeps the number at five digits, so each card is 38 bytes long. A total
    // worked out from the file's size can then come close to the real one.
    for (int k = 0; k < 10000; ++k)
        many += "BEGIN:VCARD\nFN:Person " + QByteArray::number(10000 + k) + "\nEND:VCARD\n";
    WorkingFolder::write("many.vcf", many);
    const Run run = cards({ "import", "--dry-run", "many.vcf" });
    QCOMPARE(run.status, 0);
    // cards() sends standard error to a file, which is no terminal, so no progress may appear
    // there.
    QCOMPARE(run.err, "");
    QCOMPARE(run.outLines().back(), "10000 imported, 0 skipped (dry run: nothing was written)");

    int terminal = -1;
    // The child gets a new terminal as its input, output and error, so the program sees a terminal
    // and shows progress. Both output streams arrive mixed in what is read from it.
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid == 0) {
        ::execl(TOVRIN_CARDS, TOVRIN_CARDS, "import", "--dry-run", "many.vcf", nullptr);
        ::_exit(127);
    }
    QVERIFY(pid > 0);
    QByteArray seen;
    char buffer[4096];
    // Read to the end before waiting for the child, which could otherwise block on a full terminal
    // and not finish. Linux reports the closed far side as an error (EIO) rather than as end of
    // file, so the loop ends on either.
    for (ssize_t got; (got = ::read(terminal, buffer, sizeof buffer)) > 0;)
        seen.append(buffer, got);
    ::close(terminal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    QCOMPARE(WEXITSTATUS(status), 0);
    // A line every thousand cards, each estimate within 3 % of the 10,000 there are.
    const QRegularExpression progress(
        QStringLiteral("^tovrin-cards: ([0-9]+) of about ([0-9]+) cards\x1b\\[K$"));
    int shown = 0;
    // The progress line is rewritten after a carriage return, so splitting there gives one piece
    // for each state of it. Pieces that are something else, such as the final result, do not match
    // and are passed over.
    for (const QByteArray &line : seen.split('\r')) {
        const QRegularExpressionMatch match = progress.match(QString::fromUtf8(line));
        if (!match.hasMatch())
            continue;
        ++shown;
        // Checks the order as well as the numbers: the third line shown must say 3000.
        QCOMPARE(match.captured(1).toInt(), shown * 1000);
        QVERIFY2(std::abs(match.captured(2).toInt() - 10000) <= 300, line.constData());
    }
    QCOMPARE(shown, 10);
    // The last progress line is erased before the result is written over it. The \r\n at the end
    // comes from the terminal, which turns the program's newline into both.
    QVERIFY2(seen.endsWith("\r\x1b[K10000 imported, 0 skipped (dry run: nothing was written)\r\n"),
        seen.right(200).constData());
}

void CardsCommandTest::importsOtherProgramsCsv()
{
    WorkingFolder folder;
    WorkingFolder::write("Data/masterlist.tvx", "");
    QStringList files;
    for (const char *name : { "google-old.csv", "google-new.csv", "outlook.csv", "outlook-web.csv",
             "thunderbird.csv", "yahoo.csv", "spreadsheet.csv", "apple.csv" }) {
        WorkingFolder::write(name, fixture(name));
        files.append(name);
    }
    const Run run = cards(QStringList { "import" } + files);
    QCOMPARE(run.status, 0);
    // The output is this one line only, so nothing was skipped and nothing reported as not kept.
    QCOMPARE(run.out, "21 imported, 0 skipped\n");
    // 21 entry files and the master list.
    QCOMPARE(dataFiles(folder).size(), 22);
    QCOMPARE(WorkingFolder::read("Data/masterlist.tvx").count("\r\n"), 21);
    // The home address fills the address fields. What has no field of its own follows the card's
    // note, one line each under its column heading, so the business address and the second
    // telephone number are not lost.
    QCOMPARE(WorkingFolder::read("Data/Dupr\xC3\xA9-Fran\xC3\xA7ois.dat"),
        "Fran\xC3\xA7ois\r\nDupr\xC3\xA9\r\n8 all\xC3\xA9"
        "e des Pins\r\nB\xC3\xA2timent C\r\nQuimper\r\n\r\n29000\r\n06 12 34 56 78\r\n02 98 00 00 "
        "02\r\nfrancois@example.fr\r\nFerme le lundi.\r\nCompany: Caf\xC3\xA9 Dupr\xC3\xA9\r\nJob "
        "Title: "
        "G\xC3\xA9rant\r\nBusiness Street: 3 rue du Port\r\nBusiness City: Brest\r\nBusiness "
        "Postal "
        "Code: 29200\r\nBusiness Country/Region: France\r\nHome Country/Region: France\r\nBusiness "
        "Phone: 02 98 00 00 01\r\nBirthday: 3/14/1970\r\nCategories: Fournisseurs\r\n");
    QVERIFY(WorkingFolder::exists("Data/Lighthouse Trust-.dat"));
}

// The UID of every exported card is the one of its listed name, the same at every export.
void CardsCommandTest::exportedUidsStay()
{
    WorkingFolder folder;
    WorkingFolder::write("Data/masterlist.tvx", "");
    QCOMPARE(cards(QStringList { "import" } + copyFixtures()).status, 0);
    const Run first = cards({ "export", "--vcard", "-" });
    QCOMPARE(first.status, 0);
    // An entry saved again in between changes nothing of its UID.
    writeEntry(fileSystem, readEntry(fileSystem, "Raman-Priya"));
    const Run second = cards({ "export", "--vcard", "-" });
    QCOMPARE(second.out, first.out);
    // The expected UIDs are worked out in this process from the listed names alone, not from
    // anything the export wrote.
    MasterList list(fileSystem);
    list.load(".\\Data\\masterlist.tvx");
    QByteArrayList uids, expected;
    for (const QByteArray &line : first.out.split('\n')) {
        if (line.startsWith("UID:"))
            uids.append(line.mid(4).chopped(1));
    }
    for (const QString &name : list.names())
        expected.append(cardUid(name).toLatin1());
    // Compared without sorting, so the cards must also be exported in the order of the list.
    QCOMPARE(uids, expected);
}

// Exports one file for each entry into a folder and imports them into a fresh Data, which must
// come out the same byte for byte.
void CardsCommandTest::vcardFolderReadsBack()
{
    // Declared outside the block below, so that the exported files outlive the first working
    // folder.
    QTemporaryDir cardsDir;
    QMap<QByteArray, QByteArray> original;
    QByteArrayList uids;
    {
        WorkingFolder folder;
        WorkingFolder::write("Data/masterlist.tvx", "");
        QCOMPARE(cards(QStringList { "import" } + copyFixtures()).status, 0);
        original = dataFiles(folder);
        const Run run = cards({ "export", "--vcard-dir", cardsDir.path() });
        QCOMPARE(run.status, 0);
        QCOMPARE(run.err, "14 exported\n");
        MasterList list(fileSystem);
        list.load(".\\Data\\masterlist.tvx");
        // Each file is named after the UID of its entry, so the expected names can be built from
        // the list.
        for (const QString &name : list.names())
            uids.append(cardUid(name).toLatin1() + ".vcf");
        // The folder to export into has to exist; a mistyped name is reported instead of being
        // created.
        const Run missing = cards({ "export", "--vcard-dir", "no-such-folder" });
        QCOMPARE(missing.status, 1);
        QCOMPARE(missing.err,
            "tovrin-cards: no-such-folder: is not a folder (--vcard-dir writes into a folder "
            "that exists)\n");
    }
    QStringList files = QDir(cardsDir.path()).entryList(QDir::Files);
    // The names were collected in the order of the list and have to be sorted to match the
    // folder's listing.
    std::sort(uids.begin(), uids.end());
    QByteArrayList names;
    for (const QString &file : files)
        names.append(file.toLatin1());
    QCOMPARE(names, uids);
    WorkingFolder folder;
    WorkingFolder::write("Data/masterlist.tvx", "");
    // The current folder is now the second working folder, so the files need their full paths.
    for (QString &file : files)
        file = cardsDir.filePath(file);
    const Run run = cards(QStringList { "import" } + files);
    QCOMPARE(run.status, 0);
    QCOMPARE(run.out, "14 imported, 0 skipped\n");
    QCOMPARE(dataFiles(folder), original);
}

void CardsCommandTest::csvExportNamesBytesNotUtf8()
{
    WorkingFolder folder;
    // The byte E9 before "cole" is not valid UTF-8. The literal is split after it because "c" is a
    // hex digit and would be read as part of the escape.
    WorkingFolder::write("Data/masterlist.tvx",
        "\xE9"
        "cole-A\r\nPlain-B\r\n");
    WorkingFolder::write("Data/\xE9"
                         "cole-A.dat",
        "A\r\n\xE9"
        "cole\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n");
    WorkingFolder::write("Data/Plain-B.dat", "B\r\nPlain\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n");
    const Run run = cards({ "export", "--csv", "-" });
    QCOMPARE(run.status, 0);
    // The message shows the byte as \xe9 so that it can be printed, while the export below holds
    // the byte itself. The export still succeeds.
    QCOMPARE(run.err,
        "\\xe9cole-A: holds bytes that are not UTF-8; the CSV has them as they are\n2 exported\n");
    // The row has eleven columns: A, the last name and nine empty ones.
    QVERIFY(run.out.contains("\r\nA,\xE9"
                             "cole,,,,,,,,,\r\n"));
}

void CardsCommandTest::roundTrip()
{
    QTemporaryDir exports;
    const QString csv = exports.filePath("all.csv"), vcf = exports.filePath("all.vcf");
    QMap<QByteArray, QByteArray> original;
    // Declared outside the block, as its messages are checked after the entries have been read
    // back from the CSV file.
    Run vcardExport;
    {
        WorkingFolder folder;
        WorkingFolder::write("Data/masterlist.tvx", "");
        QCOMPARE(cards(QStringList { "import" } + copyFixtures()).status, 0);
        // Entries no card would give: typed in the window, or written by another program.
        MasterList list(fileSystem);
        list.load(".\\Data\\masterlist.tvx");
        // Each has the eleven fields of an entry and something that could get lost: no name at
        // all, spaces around a name, commas, quotes, semicolons and a break at the end, and a byte
        // that is not UTF-8. That byte is held as a lone surrogate: 0xDCE9 is 0xDC00 + 0xE9, and
        // it is written to disk as E9 again.
        const QList<QStringList> odd = {
            { "", "", "", "", "", "", "", "555", "", "", "both names empty" },
            { " Padded ", "Name", "", "", "", "", "", "", "", "", "" },
            { "Comma, here", "Q", "say \"a;b\"", "", "", "", "", "", "", "",
                "ends in a break\r\n" },
            { "Caf\xC3\xA9", QString(QChar(0xDCE9)) + "cole", "", "", "", "", "", "", "", "", "" },
        };
        for (const QStringList &fields : odd) {
            writeEntry(fileSystem, entryOf(fields));
            // Writing the entry file does not list it. The name has to be added and the list
            // saved, or the export would not know the entry.
            list.add(entryOf(fields).name());
        }
        list.save(".\\Data\\masterlist.tvx");
        original = dataFiles(folder);
        QCOMPARE(cards({ "export", "--csv", csv }).status, 0);
        // "-" is standard output, with the same bytes.
        QFile written(csv);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(cards({ "export", "--csv", "-" }).out, written.readAll());
        vcardExport = cards({ "export", "--vcard", vcf });
        QCOMPARE(vcardExport.status, 0);
    }
    {
        WorkingFolder folder;
        WorkingFolder::write("Data/masterlist.tvx", "");
        const Run run = cards({ "import", csv });
        QCOMPARE(run.status, 0);
        // The 14 entries of the fixtures and the 4 odd ones.
        QCOMPARE(run.outLines().back(), "18 imported, 0 skipped");
        QCOMPARE(dataFiles(folder), original);
    }
    // Through vCard every entry comes back but the ones the export names.
    // In list order, which depends on the locale.
    QByteArrayList named = vcardExport.err.trimmed().split('\n');
    // Takes the summary off the end, so that only the lines naming single entries are left to be
    // sorted and compared.
    QCOMPARE(named.takeLast(),
        "18 exported, 4 of them will not come back the same from vCard (CSV keeps them)");
    std::sort(named.begin(), named.end());
    const QByteArray why = ": will not come back the same from this vCard: ";
    const QByteArray because = " would change (surrounding spaces, line breaks at its ends or text "
                               "that is not UTF-8)";
    QCOMPARE(named,
        QByteArrayList({ "-" + why + "its first and last names are empty",
            "Name- Padded " + why + "its First Name" + because,
            "Q-Comma, here" + why + "its Notes" + because,
            "\\xe9cole-Caf\xC3\xA9" + why + "its Last Name" + because }));
    {
        WorkingFolder folder;
        WorkingFolder::write("Data/masterlist.tvx", "");
        QCOMPARE(cards({ "import", vcf }).status, 0);
        const QMap<QByteArray, QByteArray> back = dataFiles(folder);
        // The names as bytes on disk, unlike the messages above, which show the E9 byte as \xe9.
        const QByteArrayList gone = { "-",
            "\xE9"
            "cole-Caf\xC3\xA9",
            "Name- Padded ", "Q-Comma, here" };
        QByteArrayList listed = original.value("Data/masterlist.tvx").split('\n');
        for (auto at = original.cbegin(); at != original.cend(); ++at) {
            // Takes "Data/" from the front and ".dat" from the end: "Data/Raman-Priya.dat" becomes
            // "Raman-Priya". The master list is left out by the test for ".dat".
            const QByteArray name = at.key().mid(5).chopped(4);
            if (at.key().endsWith(".dat") && !gone.contains(name))
                QCOMPARE(back.value(at.key()), at.value());
        }
        // The master list holds the same names in the same order, and those the named entries
        // came back as.
        QByteArrayList backListed = back.value("Data/masterlist.tvx").split('\n');
        // Splitting at \n leaves a \r on each line and an empty piece at the end, which has
        // nothing to chop. "Q-Comma, here" stays in the list because only its notes change on the
        // way, not its name.
        listed.removeIf([&](const QByteArray &line) {
            return line != "Q-Comma, here\r" && gone.contains(line.chopped(line.isEmpty() ? 0 : 1));
        });
        // The names the other three came back under: with both names empty the phone number
        // becomes the name, the spaces around "Padded" are gone, and the E9 byte has become the
        // replacement character U+FFFD, which is EF BF BD in UTF-8.
        backListed.removeIf([&](const QByteArray &line) {
            return line == "555-\r" || line == "Name-Padded\r"
                || line
                == "\xEF\xBF\xBD"
                   "cole-Caf\xC3\xA9\r";
        });
        QCOMPARE(backListed, listed);
    }
}

// The kind selects the file that hostileFiles builds. The report is a line that must be in the
// output, and the master list is what the run must leave. The status is 0 in these rows: a bad
// card is skipped and the good one beside it is still imported.
void CardsCommandTest::hostileFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QByteArray>("masterList");
    // The list is left empty here because the test builds its hundred names itself.
    QTest::newRow("100 MB card file")
        << "big" << 0 << QByteArray("100 imported, 0 skipped") << QByteArray();
    QTest::newRow("10 MB folded line in the notes")
        << "long note" << 0 << QByteArray("1 imported, 0 skipped") << QByteArray("Note-Long\r\n");
    // The message cuts the name after 120 characters, so ten megabytes of it do not end up in the
    // output.
    QTest::newRow("10 MB folded line in the name")
        << "long name" << 0
        << QByteArray("x.vcf, card 1 at line 1 (" + QByteArray(120, 'n')
               + "...): its name is too long for a file name")
        << QByteArray("Doe-Jane\r\n");
    QTest::newRow("unterminated quoted-printable soft break")
        << "soft break" << 0
        << QByteArray("x.vcf, card 2 at line 5 (Roe-Rick): ends inside a quoted-printable soft "
                      "line break")
        << QByteArray("Doe-Jane\r\n");
    QTest::newRow("unclosed CSV quote")
        << "csv quote" << 0
        << QByteArray("x.vcf, row 2 at line 3 (Roe-Rick): has a quote that is never closed")
        << QByteArray("Doe-Jane\r\n");
    QTest::newRow("invalid UTF-8")
        << "utf-8" << 0
        << QByteArray(
               "x.vcf, card 2 at line 5 (Roe-Rick): holds text that is not valid UTF-8 (line 9)")
        << QByteArray("Doe-Jane\r\n");
    QTest::newRow("CHARSET unknown to iconv")
        << "charset" << 0
        << QByteArray("x.vcf, card 2 at line 5 (Roe-Rick): names a character set this system does "
                      "not know, CHARSET=X-KLINGON (line 9)")
        << QByteArray("Doe-Jane\r\n");
}

void CardsCommandTest::hostileFiles()
{
    QFETCH(QString, kind);
    QFETCH(int, status);
    QFETCH(QByteArray, report);
    QFETCH(QByteArray, masterList);
    WorkingFolder folder;
    WorkingFolder::write("Data/masterlist.tvx", "");
    // A complete card put beside the bad one, to show that the damage stays with one card.
    const QByteArray good = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Doe;Jane\r\nEND:VCARD\r\n";
    // Left open on purpose: each kind below adds its own ending.
    const QByteArray rick = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Roe;Rick\r\n";
    QByteArray bytes;
    QString note;
    if (kind == "big") {
        // A phone's export with photos: a hundred cards of a megabyte each.
        QByteArray photo;
        // Each line is 75 bytes with its leading space and line break, so a photo is 14,000 * 75 =
        // 1,050,000 bytes and a hundred of them pass 100 MB.
        for (int k = 0; k < 14000; ++k)
            photo
                += " /9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkSEw8UHRof\r\n";
        QFile file("x.vcf");
        QVERIFY(file.open(QIODevice::WriteOnly));
        for (int k = 0; k < 100; ++k) {
            file.write("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Person;" + QByteArray::number(k)
                + "\r\nPHOTO;ENCODING=BASE64;JPEG:\r\n");
            file.write(photo);
            file.write("\r\nEND:VCARD\r\n");
        }
        // Keeps the memory check below meaningful if the cards above are ever made smaller.
        QVERIFY(file.size() > 100'000'000);
        file.close();
        QByteArrayList names;
        for (int k = 0; k < 100; ++k)
            names.append("Person-" + QByteArray::number(k) + "\r\n");
        // The list is sorted as text, not by number: Person-1, Person-10, Person-11, and only
        // later Person-2.
        std::sort(names.begin(), names.end());
        masterList = names.join();
    } else if (kind == "long note" || kind == "long name") {
        QByteArray line;
        // 10,485,760 / 74 gives 141,699 whole pieces of 74 characters.
        for (int k = 0; k < 10 * 1024 * 1024 / 74; ++k) {
            // Each piece is followed by a fold, a line break and a space, which the reader has to
            // take out again. The letter changes from piece to piece in the note, so that a lost
            // or swapped piece shows in the comparison.
            line += QByteArray(74, kind == "long note" ? char('a' + k % 26) : 'n') + "\r\n ";
            if (kind == "long note")
                note += QString(74, QChar(u'a' + k % 26));
        }
        // Removes the fold after the last piece, which has nothing to continue.
        line.chop(3);
        bytes = kind == "long note"
            ? "BEGIN:VCARD\r\nN:Note;Long\r\nNOTE:" + line + "\r\nEND:VCARD\r\n"
            : "BEGIN:VCARD\r\nFN:" + line + "\r\nEND:VCARD\r\n" + good;
    } else if (kind == "soft break") {
        // The file ends right after the "=" that promises another line, with no END:VCARD.
        bytes = good + rick + "NOTE;ENCODING=QUOTED-PRINTABLE:unfinished=0D=0A=\r\n";
    } else if (kind == "csv quote") {
        bytes
            = "First Name,Last Name,Address Line 1,Address Line 2,City,State,Zip,Phone,Fax,E-mail,"
              "Notes\r\nJane,Doe,,,,,,,,,\r\nRick,Roe,,,,,,,,,\"never closed\r\n";
    } else if (kind == "utf-8") {
        bytes = good + rick + "TEL:1\r\nNOTE:caf\xE9\r\nEND:VCARD\r\n";
    } else if (kind == "charset") {
        bytes = good + rick + "TEL:1\r\nNOTE;CHARSET=X-KLINGON:tlhIngan\r\nEND:VCARD\r\n";
    }
    // The big file has been written piece by piece already, and leaves bytes empty.
    if (!bytes.isEmpty())
        WorkingFolder::write("x.vcf", bytes);
    const Run run = cards({ "import", "x.vcf" });
    QCOMPARE(run.status, status);
    // The newline makes the report match up to the end of its line. On failure only the first 2000
    // bytes are printed, as the output may be long.
    QVERIFY2(run.out.contains(report + '\n'), run.out.left(2000).constData());
    QCOMPARE(WorkingFolder::read("Data/masterlist.tvx"), masterList);
    // Nothing half-written: no temporary file left, and only the entries of the list.
    for (const QByteArray &path : folder.listing())
        QVERIFY2(!path.contains(".tovrin-"), path.constData());
    // One file for each line of the list, and the list itself.
    QCOMPARE(dataFiles(folder).size(), masterList.count('\n') + 1);
    if (kind == "long note")
        QCOMPARE(readEntry(fileSystem, "Note-Long")[EntryField::Notes], note);
    // The file is read in pieces and the photos are never held: a hundred megabytes of cards
    // take little more than the program's own start with one small card, the peak a sanitized
    // build raises (its shadow memory, its quarantine) by some forty megabytes.
    if (kind == "big") {
        // The baseline is measured in the same build, so the limit does not depend on what the
        // program and its libraries take by themselves.
        WorkingFolder::write("one.vcf", good);
        const Run one = cards({ "import", "--dry-run", "one.vcf" });
        // The peak is in kilobytes, so the margin is 24 MB. Holding the file of over 100 MB in
        // memory would go far beyond it.
        QVERIFY2(run.peakKilobytes < one.peakKilobytes + 24 * 1024,
            QByteArray::number(run.peakKilobytes) + " KB, with one card "
                + QByteArray::number(one.peakKilobytes) + " KB");
    }
}

// Defines main with a QCoreApplication, so the tests need no display. The include after it is
// needed because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(CardsCommandTest)
#include "cards_command_test.moc"
