/*
 * Runs the tovrin-cards program as a process of its own and compares what it prints, its status
 * and its error text with what the query command should give. Before each test function and each
 * data row a new working folder of contacts and an empty cache folder are made, so a test starts
 * with nothing cached. Within one test the queries share that cache, and the later tests rely on
 * it: they fill it with one query, change or damage files, and query again. The last test takes
 * its commands from the README and runs them as the mail programs would.
 */
#include "cards_process.h"
#include "entry_file.h"
#include "file_of_fields.h"
#include "file_system.h"
#include "master_list.h"
#include "working_folder.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

using Run = CardsRun;

// tovrin-cards in the working folder, with a cache folder of the test's own.
Run cards(const QStringList &args, const QString &cacheHome)
{
    // With XDG_CACHE_HOME pointed at a folder of the test, the cache can be found and damaged
    // there, and the cache of the user running the tests is left alone.
    return runCards(TOVRIN_CARDS, args,
        { QStringLiteral("XDG_CACHE_HOME=") + cacheHome, QStringLiteral("LC_ALL=C.UTF-8") });
}

// Five contacts: two starting with "smith", one with "Smithfield" only in its city, one without
// an e-mail address, one named in Latin-1 bytes that are not UTF-8.
void writeContacts()
{
    // Fields stand in the order first name, last name, two address lines, city, state, zip, phone,
    // fax, e-mail, notes. Ann's list stops at the phone. The order of the entries matters too, as
    // the expected answers follow it.
    const QList<std::pair<QByteArray, QByteArrayList>> entries {
        { "Smith-John",
            { "John", "Smith", "1 Main St", "", "Boston", "MA", "02110", "555 1234", "",
                "john@example.org", "friend" } },
        { "Smithers-Ann", { "Ann", "Smithers", "", "", "Salem", "", "", "555 9999" } },
        { "Adams-Mary",
            { "Mary", "Adams", "", "", "Smithfield", "", "", "555 0000", "",
                "mary@a.org, m.adams@b.org" } },
        { "M\xc3\xbcller-Jos\xc3\xa9",
            { "Jos\xc3\xa9", "M\xc3\xbcller", "", "", "K\xc3\xb6ln", "", "", "+49 221 1", "",
                "jose@example.de" } },
        { "M\xfcller-Bernd",
            { "Bernd", "M\xfcller", "", "", "Z\xfcrich", "", "", "", "", "bernd@example.com" } },
    };
    QByteArray list;
    for (const auto &[name, fields] : entries) {
        // The file takes its name from the raw bytes, so Bernd's has the single byte FC in its
        // name, just as his line in the list has.
        WorkingFolder::write("Data/" + name + ".dat", fileOfFields(fields));
        list += name + "\r\n";
    }
    WorkingFolder::write("Data/masterlist.tvx", list);
}

// Lets the status of the files written so far age past the moment in which a change could keep
// it, so that a look-up trusts it from then on.
void letFilesSettle() { QThread::msleep(250); }

struct Status
{
    // The word struct is needed here, since the function stat hides the type of the same name.
    struct stat st;
};

Status statusOf(const QByteArray &path)
{
    Status status;
    // QVERIFY ends a function by a plain return, which one that returns a value cannot do; hence
    // qFatal, which stops the whole run.
    if (::stat(path.constData(), &status.st) != 0)
        qFatal("cannot look at %s", path.constData());
    return status;
}

// Writes `bytes` over the start of the file, in place, and puts its modification time back to
// the nanosecond: only its change time tells.
void editInPlaceKeepingTimes(const QByteArray &path, qint64 at, const QByteArray &bytes)
{
    // Taken before the write, which would itself move the modification time that has to be put
    // back.
    const Status before = statusOf(path);
    // Without O_TRUNC and O_CREAT the file keeps its inode and the rest of its contents, and a
    // missing file is an error.
    const int fd = ::open(path.constData(), O_WRONLY);
    QVERIFY(fd >= 0);
    // The bytes must fit inside the present contents: past the end they would make the file grow,
    // and the size check below would fail. "Jack" over "John" is four bytes for four.
    QCOMPARE(::pwrite(fd, bytes.constData(), std::size_t(bytes.size()), at), bytes.size());
    // futimens takes the access time first, then the modification time. It has no place for the
    // change time, which the system sets to the present by this very call.
    const timespec times[2] = { before.st.st_atim, before.st.st_mtim };
    QCOMPARE(::futimens(fd, times), 0);
    ::close(fd);
    const Status after = statusOf(path);
    QCOMPARE(after.st.st_size, before.st.st_size);
    QCOMPARE(after.st.st_ino, before.st.st_ino);
    QCOMPARE(after.st.st_mtim.tv_nsec, before.st.st_mtim.tv_nsec);
}

} // namespace

class QueryCommandTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void answers_data();
    void answers();
    void jsonHoldsEveryFieldAndTheNamesBytes();
    void wrongUsage_data();
    void wrongUsage();
    void answersAfterEachChange();
    void aDamagedCacheIsNotTrusted();
    void withoutDataOrCache();
    void theMailProgramsLinesInTheReadme();

private:
    // Puts the command's name before the arguments and uses the cache of the running test, so a
    // second call meets what the first one left there.
    Run query(const QStringList &args)
    {
        return cards(QStringList { "query" } + args, m_cache->path());
    }

    std::unique_ptr<WorkingFolder> m_folder;
    std::unique_ptr<QTemporaryDir> m_cache;
};

void QueryCommandTest::init()
{
    // Destroys the old folder before the new one is made. Assignment alone would construct the new
    // one first and run the old one's destructor after it.
    m_folder.reset();
    m_folder = std::make_unique<WorkingFolder>();
    m_cache = std::make_unique<QTemporaryDir>();
    writeContacts();
}

void QueryCommandTest::answers_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("out");

    // A line is address, tab, name, tab, phone. Mary has two addresses and so two lines, though
    // she counts as one entry: "smith" finds John, Ann and Mary, says 3, and prints one, none and
    // two lines for them.
    const QByteArray john = "john@example.org\tJohn Smith\t555 1234\n";
    const QByteArray mary
        = "mary@a.org\tMary Adams\t555 0000\nm.adams@b.org\tMary Adams\t555 0000\n";
    const QByteArray jose = "jose@example.de\tJos\xc3\xa9 M\xc3\xbcller\t+49 221 1\n";
    // Names first (Ann has no address, but is counted), then the city, each in the list's order.
    QTest::newRow("a word") << QStringList { "smith" } << 0
                            << "Tovrin: 3 entries found\n" + john + mary;
    QTest::newRow("letter case") << QStringList { "SMITH" } << 0
                                 << "Tovrin: 3 entries found\n" + john + mary;
    // The plain format leaves out the line with the count and gives the same contacts.
    QTest::newRow("plain") << QStringList { "--format", "plain", "Smith" } << 0 << john + mary;
    // Finds José alone. Bernd's last name has a byte that is no UTF-8 in place of the ü, so there
    // is no letter there to compare with a u.
    QTest::newRow("accents ignored")
        << QStringList { "muller" } << 0 << "Tovrin: 1 entry found\n" + jose;
    QTest::newRow("accents typed")
        << QStringList { "M\u00dcLLER" } << 0 << "Tovrin: 1 entry found\n" + jose;
    QTest::newRow("accents in a field")
        << QStringList { "koln" } << 0 << "Tovrin: 1 entry found\n" + jose;
    // Each word has to be found in the same entry, though not in the same field: John's first name
    // holds one, his city the other.
    QTest::newRow("several words, each in any field")
        << QStringList { "john", "boston" } << 0 << "Tovrin: 1 entry found\n" + john;
    // The two spaces inside the one argument must not count: it is answered as the words smith and
    // john would be.
    QTest::newRow("a name given last-first, as one argument")
        << QStringList { "Smith  John" } << 0 << "Tovrin: 1 entry found\n" + john;
    // Three entries hold smith, but none of them holds zurich as well, so nothing is found and the
    // status is 1.
    QTest::newRow("a word in no field")
        << QStringList { "smith", "zurich" } << 1 << QByteArray("Tovrin: no entry found\n");
    QTest::newRow("a word spanning two fields")
        << QStringList { "smithboston" } << 1 << QByteArray("Tovrin: no entry found\n");
    // The word stands in John's notes and nowhere else, so a search that took in the notes would
    // find him.
    QTest::newRow("notes are not searched")
        << QStringList { "friend" } << 1 << QByteArray("Tovrin: no entry found\n");
    QTest::newRow("found, no address")
        << QStringList { "salem" } << 0 << QByteArray("Tovrin: 1 entry found\n");
    // Nothing is printed, as in the last row below, and only the status tells the two apart: 0 for
    // found, 1 for not found.
    QTest::newRow("found, no address, plain")
        << QStringList { "--format", "plain", "ann" } << 0 << QByteArray();
    // The byte FC becomes U+FFFD, which is EF BF BD in UTF-8. His phone is empty, yet the tab
    // before it stays, so a line has its three columns regardless.
    QTest::newRow("not UTF-8 shown as U+FFFD")
        << QStringList { "bernd" } << 0
        << QByteArray("Tovrin: 1 entry found\nbernd@example.com\tBernd M\xef\xbf\xbdller\t\n");
    QTest::newRow("no match, plain")
        << QStringList { "--format", "plain", "nobody" } << 1 << QByteArray();
}

void QueryCommandTest::answers()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QByteArray, out);
    const Run run = query(args);
    QCOMPARE(run.out, out);
    QCOMPARE(run.status, status);
    // Holds for the rows with status 1 too: finding nobody is an answer, not an error to report.
    QCOMPARE(run.err, QByteArray());
}

void QueryCommandTest::jsonHoldsEveryFieldAndTheNamesBytes()
{
    const Run run = query({ "--format", "json", "bernd" });
    QCOMPARE(run.status, 0);
    // U+FFFD in "entry" loses the byte it replaces; "entry_hex" keeps it, 4d fc 6c for the
    // beginning of the name. Empty fields are written out as well, and the keys are in
    // alphabetical order.
    QCOMPARE(run.out,
        QByteArray(
            "[\n{\"address_line_1\":\"\",\"address_line_2\":\"\",\"city\":\"Z\xef\xbf\xbdrich\","
            "\"email\":\"bernd@example.com\",\"entry\":\"M\xef\xbf\xbdller-Bernd\","
            "\"entry_hex\":\"4dfc6c6c65722d4265726e64\",\"fax\":\"\",\"first_name\":\"Bernd\","
            "\"last_name\":\"M\xef\xbf\xbdller\",\"notes\":\"\",\"phone\":\"\",\"state\":\"\","
            "\"zip\":\"\"}\n]\n"));

    // Here Ann is listed although she has no address, Mary's two addresses stay together in one
    // string, and John's notes are given although they are not searched.
    const Run two = query({ "--format", "json", "smith", "555" });
    const QJsonArray found = QJsonDocument::fromJson(two.out).array();
    QCOMPARE(found.size(), 3);
    QCOMPARE(found[0]["entry"].toString(), QStringLiteral("Smith-John"));
    QCOMPARE(found[0]["notes"].toString(), QStringLiteral("friend"));
    QCOMPARE(found[1]["entry"].toString(), QStringLiteral("Smithers-Ann"));
    QCOMPARE(found[2]["email"].toString(), QStringLiteral("mary@a.org, m.adams@b.org"));

    // No match still gives valid JSON, an empty array, along with status 1.
    const Run none = query({ "--format", "json", "nobody" });
    QCOMPARE(none.out, QByteArray("[]\n"));
    QCOMPARE(none.status, 1);
}

void QueryCommandTest::wrongUsage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no words") << QStringList {};
    // An argument of white space holds no word, so it is refused as an empty command line is,
    // instead of matching everything.
    QTest::newRow("only white space") << QStringList { " \t " };
    QTest::newRow("an unknown format") << QStringList { "--format", "xml", "smith" };
    QTest::newRow("a format missing") << QStringList { "smith", "--format" };
    QTest::newRow("an unknown option") << QStringList { "--all", "smith" };
}

void QueryCommandTest::wrongUsage()
{
    QFETCH(QStringList, args);
    const Run run = query(args);
    // Status 2 keeps wrong usage apart from 1, no match, and a script reading the output gets
    // nothing to mistake for a contact.
    QCOMPARE(run.status, 2);
    QCOMPARE(run.out, QByteArray());
    QVERIFY(run.err.startsWith("tovrin-cards: "));
}

void QueryCommandTest::answersAfterEachChange()
{
    // Every call goes through the cache the calls before it filled, so an answer gone stale would
    // show in the comparison.
    const auto emails = [this](const QString &word) {
        return query({ "--format", "plain", word }).out;
    };
    letFilesSettle();
    QCOMPARE(emails("john"), QByteArray("john@example.org\tJohn Smith\t555 1234\n"));

    // A save through storage, as the window saves.
    FileSystem files;
    MasterList list(files);
    list.load(QStringLiteral(".\\Data\\masterlist.tvx"));
    Entry jane;
    jane[EntryField::FirstName] = QStringLiteral("Jane");
    jane[EntryField::LastName] = QStringLiteral("Doe");
    jane[EntryField::Email] = QStringLiteral("jane@example.org");
    // The entry's file is written first and the list that names it afterwards; the query below
    // needs both.
    writeEntry(files, jane);
    list.add(jane.name());
    list.save(QStringLiteral(".\\Data\\masterlist.tvx"));
    QCOMPARE(emails("jane"), QByteArray("jane@example.org\tJane Doe\t\n"));

    // A save of an entry listed already: its file replaced.
    letFilesSettle();
    jane[EntryField::Phone] = QStringLiteral("555 7777");
    // The list is not saved this time. The change has to be noticed from the entry's own file, as
    // the list is the same as before.
    writeEntry(files, jane);
    QCOMPARE(emails("jane"), QByteArray("jane@example.org\tJane Doe\t555 7777\n"));

    // A deletion.
    list.removeAt(list.indexOf(jane.name()));
    deleteEntry(files, jane.name());
    list.save(QStringLiteral(".\\Data\\masterlist.tvx"));
    QCOMPARE(emails("jane"), QByteArray());

    // An import.
    WorkingFolder::write("new.vcf",
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Roe;Richard;;;\r\nFN:Richard Roe\r\n"
        "EMAIL:rick@example.net\r\nEND:VCARD\r\n");
    QCOMPARE(cards({ "import", "new.vcf" }, m_cache->path()).status, 0);
    QCOMPARE(emails("roe"), QByteArray("rick@example.net\tRichard Roe\t\n"));

    // An entry file edited in place by hand, its size, inode and modification time kept: the
    // cache has it as it was, and must not be taken at its word.
    letFilesSettle();
    // This query makes sure the cache holds John's entry as it was, after the wait that lets it be
    // trusted.
    QCOMPARE(emails("john"), QByteArray("john@example.org\tJohn Smith\t555 1234\n"));
    // The first name stands at the beginning of the file, so offset 0 turns John into Jack.
    editInPlaceKeepingTimes("Data/Smith-John.dat", 0, "Jack");
    QCOMPARE(emails("jack"), QByteArray("john@example.org\tJack Smith\t555 1234\n"));
    // The word john is still in his e-mail address, so he is found, but under the new name.
    QCOMPARE(emails("john"), QByteArray("john@example.org\tJack Smith\t555 1234\n"));
}

void QueryCommandTest::aDamagedCacheIsNotTrusted()
{
    letFilesSettle();
    QCOMPARE(query({ "john" }).status, 0);
    const QDir cacheFolder(m_cache->path() + QStringLiteral("/tovrin"));
    const QStringList kept = cacheFolder.entryList(QDir::Files);
    QCOMPARE(kept.size(), 1);
    // Qt's permission flags are hexadecimal digits, not octal: 0x0070 is the group and 0x0007
    // everyone else. Neither may have any right to the folder with the contacts.
    QCOMPARE(QFileInfo(cacheFolder.path()).permissions() & 0x0077, 0);
    const QByteArray path = QFile::encodeName(cacheFolder.filePath(kept.front()));
    QByteArray bytes = WorkingFolder::read(path);
    const qsizetype at = bytes.indexOf("john@example.org");
    // indexOf gives -1 when the address is not there. Without this check the damage below might
    // hit nothing and the test would prove nothing.
    QVERIFY(at > 0);

    // The cache's own copy of the address changed, as a damaged disk changes it.
    bytes.replace(at, 4, "evil");
    WorkingFolder::write(path, bytes);
    // The entry files are untouched, so the right address here means that the altered copy was
    // noticed and not used.
    QCOMPARE(query({ "--format", "plain", "john" }).out,
        QByteArray("john@example.org\tJohn Smith\t555 1234\n"));
    // Garbage, then nothing at all.
    WorkingFolder::write(path, QByteArray(100, '\xff'));
    QCOMPARE(query({ "--format", "plain", "john" }).status, 0);
    WorkingFolder::write(path, QByteArray());
    QCOMPARE(query({ "--format", "plain", "john" }).out,
        QByteArray("john@example.org\tJohn Smith\t555 1234\n"));
}

void QueryCommandTest::withoutDataOrCache()
{
    // No cache folder can be made (a file stands in the way): the answer is the same.
    WorkingFolder::write("a-file", "");
    // A folder cannot be made below a plain file, whoever runs the test, which removing write
    // permission would not ensure for root.
    const Run uncached = cards({ "query", "--format", "plain", "john" },
        QDir::current().absoluteFilePath(QStringLiteral("a-file/cache")));
    QCOMPARE(uncached.out, QByteArray("john@example.org\tJohn Smith\t555 1234\n"));
    QCOMPARE(uncached.status, 0);

    QCOMPARE(::rename("Data", "Gone"), 0);
    const Run run = query({ "john" });
    // The status is the one for no match, but here the error text says why, where a search without
    // a match leaves it empty.
    QCOMPARE(run.status, 1);
    QCOMPARE(run.out, QByteArray());
    QVERIFY(run.err.contains("no folder Data"));
}

// The line of the README that starts with `start` (after its indentation), without it.
QString readmeLine(const QString &start)
{
    QFile readme(QStringLiteral(TOVRIN_README));
    if (!readme.open(QIODevice::ReadOnly))
        qFatal("cannot read the README");
    for (const QString &line : QString::fromUtf8(readme.readAll()).split(u'\n')) {
        // Only the beginning of the trimmed line counts, so "command = " does not match
        // "address-book-cmd = " or "set query_command = ". The first match is taken.
        if (line.trimmed().startsWith(start))
            return line.trimmed().sliced(start.size());
    }
    return QString();
}

void QueryCommandTest::theMailProgramsLinesInTheReadme()
{
    // A home whose ~/Tovrin is this working folder, and tovrin-cards found on the PATH.
    QTemporaryDir home;
    QVERIFY(QFile::link(QDir::currentPath(), home.filePath(QStringLiteral("Tovrin"))));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_cache->path());
    // Put in front, the folder of the program under test wins over any tovrin-cards installed on
    // the machine.
    environment.insert(QStringLiteral("PATH"),
        QFileInfo(QStringLiteral(TOVRIN_CARDS)).path() + u':' + environment.value("PATH"));
    const auto shell = [&](const QString &command) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("sh"), { QStringLiteral("-c"), command });
        process.waitForFinished(60000);
        return process.readAllStandardOutput();
    };
    const QByteArray john = "john@example.org\tJohn Smith\t555 1234\n";

    // mutt and neomutt run the command by the shell, %s replaced by what was typed.
    QString mutt = readmeLine(QStringLiteral("set query_command = "));
    QVERIFY(mutt.startsWith(u'"') && mutt.endsWith(u'"'));
    // Takes off the quotes at both ends, then puts in the words as typed.
    mutt = mutt.sliced(1, mutt.size() - 2)
               .replace(QStringLiteral("%s"), QStringLiteral("john smith"));
    // mutt takes the first line as a message and not as a contact, so the count has to be there.
    QCOMPARE(shell(mutt), "Tovrin: 1 entry found\n" + john);

    // aerc runs it by sh -c as well.
    const QString aerc = readmeLine(QStringLiteral("address-book-cmd = "));
    // No count is expected here, so the README's line for aerc has to ask for the plain format.
    QCOMPARE(shell(QString(aerc).replace(QStringLiteral("%s"), QStringLiteral("john"))), john);

    // alot splits the command itself, adds the words and reads each line by its regexp.
    QString alot = readmeLine(QStringLiteral("command = "));
    // No shell runs this command, so the README spells out the home folder, and the example one is
    // exchanged for the test's.
    alot.replace(QStringLiteral("/home/me"), home.path());
    const QStringList words = alot.split(u' ');
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(
        QStringLiteral(TOVRIN_CARDS), words.sliced(1) + QStringList { QStringLiteral("smith") });
    process.waitForFinished(60000);
    QCOMPARE(words.front(), QStringLiteral("tovrin-cards"));
    QString regexp = readmeLine(QStringLiteral("regexp = "));
    regexp
        = regexp.sliced(1, regexp.size() - 2).replace(QStringLiteral("\\t"), QStringLiteral("\t"));
    const QRegularExpression line(regexp);
    QStringList found;
    for (const QString &out :
        QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = line.match(out);
        // A line with the count would not fit the regexp and would fail here.
        QVERIFY2(match.hasMatch(), qPrintable(out));
        found.append(match.captured(u"email") + u'|' + match.captured(u"name"));
    }
    // The parentheses keep the commas of the braced list from being read as further arguments of
    // the macro.
    QCOMPARE(found,
        (QStringList {
            "john@example.org|John Smith", "mary@a.org|Mary Adams", "m.adams@b.org|Mary Adams" }));
}

QTEST_GUILESS_MAIN(QueryCommandTest)
#include "query_command_test.moc"
