// tovrin-cards import beside other writers and under SIGKILL: real importer processes started
// together with letter-case variants of one another's contacts, a storage writer saving while an
// import runs, and imports killed at random moments and run again. Every name listed must have
// its file, whole; no contact may get two files; no temporary may stay.

#include "entry_file.h"
#include "file_system.h"
#include "master_list.h"
#include "program_arguments.h"
#include "working_folder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

const QString ListPath = QStringLiteral(".\\Data\\masterlist.tvx");

// A card of contact `k`, its name spelled in `upper` case or not, its phone `phone`.
QByteArray card(int k, bool upper, const QByteArray &phone)
{
    const QByteArray n = QByteArray::number(k).rightJustified(4, '0');
    const QByteArray last = (upper ? "LAST" : "Last") + n, first = (upper ? "FIRST" : "First") + n;
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nN:" + last + ";" + first + ";;;\r\nTEL:" + phone + n
        + "\r\nNOTE:" + QByteArray(200, 'a' + char(k % 26)) + "\r\nEND:VCARD\r\n";
}

QByteArray cards(int count, bool upper, const QByteArray &phone)
{
    QByteArray bytes;
    for (int k = 0; k < count; ++k)
        bytes += card(k, upper, phone);
    return bytes;
}

// The entry file contact `k` of such cards becomes.
QByteArray entryFileOf(int k, bool upper, const QByteArray &phone)
{
    const QByteArray n = QByteArray::number(k).rightJustified(4, '0');
    return (upper ? "FIRST" : "First") + n + "\r\n" + (upper ? "LAST" : "Last") + n
        + "\r\n\r\n\r\n\r\n\r\n\r\n" + phone + n + "\r\n\r\n\r\n"
        + QByteArray(200, 'a' + char(k % 26)) + "\r\n";
}

// tovrin-cards started in the working folder, its output in `out` (standard error beside it).
pid_t start(const QStringList &args, const QByteArray &out)
{
    ProgramArguments argv(TOVRIN_CARDS, args);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0)
            ::_exit(127);
        ::execv(TOVRIN_CARDS, argv.argv());
        ::_exit(127);
    }
    return pid;
}

int finish(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

QStringList listedNames()
{
    FileSystem files;
    MasterList list(files);
    list.load(ListPath);
    return list.names();
}

QStringList filesIn(const char *folder)
{
    return QDir(QString::fromLatin1(folder)).entryList(QDir::Files | QDir::Hidden);
}

// Every listed name has its file, and every entry file of the folder is whole: the text one of
// the cards gives it, `upper` telling which spelling's cards.
void checkWhole(const std::function<QByteArray(const QString &)> &expected)
{
    for (const QString &name : listedNames())
        QVERIFY2(QFile::exists("Data/" + name + ".dat"), qPrintable(name));
    for (const QString &file : filesIn("Data")) {
        if (file.endsWith(".dat"))
            QCOMPARE(
                WorkingFolder::read(QFile::encodeName("Data/" + file)), expected(file.chopped(4)));
    }
}

bool hasTemporaries()
{
    for (const QString &file : filesIn("Data")) {
        if (file.startsWith(".tovrin-"))
            return true;
    }
    return false;
}

} // namespace

class CardsImportWritersTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { qputenv("LANGUAGE", "C"); }
    void killedImportsThenARerun();
    void twoImportersOfOneContact();
    void aWriterSavesDuringAnImport();
};

void CardsImportWritersTest::killedImportsThenARerun()
{
    constexpr int Count = 4000;
    WorkingFolder folder;
    WorkingFolder::write("many.vcf", cards(Count, false, "555 "));
    const auto expected
        = [](const QString &name) { return entryFileOf(name.mid(4, 4).toInt(), false, "555 "); };
    // How long a whole import takes here, so that the kills fall inside one.
    WorkingFolder::write("Data/masterlist.tvx", "");
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(finish(start({ "import", "many.vcf" }, "out")), 0);
    const qint64 whole = std::max<qint64>(timer.elapsed(), 10);
    QRandomGenerator random(20);
    int inside = 0;
    for (int round = 0; round < 40 && (round < 10 || inside < 3); ++round) {
        QDir("Data").removeRecursively();
        QDir().mkdir("Data");
        WorkingFolder::write("Data/masterlist.tvx", "");
        const pid_t pid = start({ "import", "many.vcf" }, "out");
        std::this_thread::sleep_for(std::chrono::microseconds(random.bounded(int(whole * 1000))));
        ::kill(pid, SIGKILL);
        finish(pid);
        checkWhole(expected);
        const qsizetype files = filesIn("Data").size();
        if (hasTemporaries() || (files > 1 && listedNames().size() < Count))
            ++inside;
        // The run after a kill completes the import and leaves nothing of the killed one.
        QCOMPARE(finish(start({ "import", "many.vcf" }, "out")), 0);
        checkWhole(expected);
        QCOMPARE(listedNames().size(), Count);
        QVERIFY(!hasTemporaries());
        QCOMPARE(filesIn("Data").size(), Count + 1);
    }
    QVERIFY2(inside > 0, "no kill fell inside an import");
}

// Two imports of one contact list, one in upper case with other phones, started together: each
// contact gets one file, the one the master list names. The run is repeated until one import's
// cards were taken after the other's check passed: the window in which two files could appear.
void CardsImportWritersTest::twoImportersOfOneContact()
{
    constexpr int Count = 300;
    bool hit = false;
    for (int round = 0; round < 30 && !hit; ++round) {
        WorkingFolder folder;
        WorkingFolder::write("Data/masterlist.tvx", "");
        WorkingFolder::write("a.vcf", cards(Count, false, "1-"));
        WorkingFolder::write("b.vcf", cards(Count, true, "2-"));
        const pid_t a = start({ "import", "a.vcf" }, "a.out");
        const pid_t b = start({ "import", "b.vcf" }, "b.out");
        QCOMPARE(finish(a), 0);
        QCOMPARE(finish(b), 0);
        const QByteArray out = WorkingFolder::read("a.out") + WorkingFolder::read("b.out");
        hit = out.contains("saved by another writer meanwhile");
        QStringList files;
        for (const QString &file : filesIn("Data")) {
            if (file.endsWith(".dat"))
                files.append(file.toLower());
        }
        QCOMPARE(files.size(), Count);
        files.removeDuplicates();
        QCOMPARE(files.size(), Count);
        QCOMPARE(listedNames().size(), Count);
        checkWhole([](const QString &name) {
            const bool upper = name.startsWith("LAST");
            return entryFileOf(name.mid(4, 4).toInt(), upper, upper ? "2-" : "1-");
        });
        QVERIFY(!hasTemporaries());
    }
    QVERIFY2(hit, "the two imports never met");
}

// A writer (as the window saves: the entry file, then the master list) saves a contact of the
// import's while the import runs, without --replace: whichever comes first, the writer's text is
// what stays, since the import never overwrites what it did not find.
void CardsImportWritersTest::aWriterSavesDuringAnImport()
{
    constexpr int Count = 3000;
    for (const int delay : { 0, 5, 20, 60 }) {
        WorkingFolder folder;
        WorkingFolder::write("Data/masterlist.tvx", "");
        WorkingFolder::write("many.vcf", cards(Count, false, "555 "));
        const pid_t pid = start({ "import", "many.vcf" }, "out");
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        Entry entry;
        entry[EntryField::FirstName] = QStringLiteral("First2990");
        entry[EntryField::LastName] = QStringLiteral("Last2990");
        entry[EntryField::Notes] = QStringLiteral("saved in the window");
        FileSystem files;
        writeEntry(files, entry);
        MasterList list(files);
        list.load(ListPath);
        list.add(entry.name());
        list.save(ListPath);
        QCOMPARE(finish(pid), 0);
        QCOMPARE(readEntry(files, entry.name())[EntryField::Notes], "saved in the window");
        QCOMPARE(listedNames().size(), Count);
        QVERIFY(!hasTemporaries());
    }
}

QTEST_GUILESS_MAIN(CardsImportWritersTest)
#include "cards_import_writers_test.moc"
