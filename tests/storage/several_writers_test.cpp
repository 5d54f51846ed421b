// Several programs writing one Data folder at once: windows, a sync tool replacing the master
// list, another process holding the folder's lock. No name of an entry that is saved may vanish
// from the master list, and none that was deleted may come back.

#include "Unit1.h"
#include "bytes_read.h"
#include "entry_file.h"
#include "error_of.h"
#include "file_system.h"
#include "master_list.h"
#include "recording_messages.h"
#include "running_window.h"
#include "window_test.h"
#include "working_folder.h"

#include <QAbstractItemView>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The files as the program reaches them: one for the whole run, as the program has one.
FileSystem fileSystem;

const QLocale English(QStringLiteral("en_US"));
const QString ListPath = QStringLiteral(".\\Data\\masterlist.tvx");
const QByteArray ListFile = "Data/masterlist.tvx";

// The names of the master list file, through the real load.
QStringList namesOnDisk()
{
    MasterList list(fileSystem, English);
    list.load(ListPath);
    return list.names();
}

// The entry names of the entry files in Data, sorted as the master list sorts them.
QStringList namesOfEntryFiles()
{
    MasterList list(fileSystem, English);
    for (const QString &file : QDir(QStringLiteral("Data")).entryList({ "*.dat" }, QDir::Files))
        list.add(file.chopped(4));
    return list.names();
}

MasterList loadedList()
{
    MasterList list(fileSystem, English);
    list.load(ListPath);
    return list;
}

// Replaces the master list file the way a sync tool does: a new file renamed into place.
void replaceFromOutside(const QByteArray &bytes)
{
    WorkingFolder::write("Data/incoming.part", bytes);
    QCOMPARE(::rename("Data/incoming.part", ListFile.constData()), 0);
}

// A process of its own that holds the Data folder's lock until it is stopped, or for
// `milliseconds` when that is not 0.
class LockHolder
{
public:
    explicit LockHolder(int milliseconds = 0)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            qFatal("no pipe");
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            const int folder = ::open("Data", O_RDONLY | O_DIRECTORY);
            if (folder < 0 || ::flock(folder, LOCK_EX) != 0)
                ::_exit(1);
            (void)!::write(ready[1], "!", 1);
            if (milliseconds > 0)
                ::usleep(useconds_t(milliseconds) * 1000);
            else
                ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char byte = 0;
        m_locked = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~LockHolder() { stop(); }

    bool locked() const { return m_locked; }
    void stop()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    bool m_locked = false;
};

// A Save of a new entry in `window`, typed as the user types it.
void save(const RunningWindow &window, const QString &firstName, const QString &lastName,
    const QString &phone = {})
{
    window.click("ButtonNew");
    window.type("EditFirstName", firstName);
    window.type("EditLastName", lastName);
    window.type("EditPhone", phone);
    window.click("ButtonSave");
}

void deleteName(const RunningWindow &window, const QString &name)
{
    const int row = int(window.names().indexOf(name));
    QVERIFY(row >= 0);
    window.clickName(row);
    window.deleteSelected();
}

} // namespace

class SeveralWritersTest : public QObject
{
    Q_OBJECT
private slots:
    void twoProcessesLoseNoName();
    void replacedFileKeepsItsNames_data();
    void replacedFileKeepsItsNames();
    void failedWriteIsCarriedByTheNextSave_data();
    void failedWriteIsCarriedByTheNextSave();
    void lockHeldElsewhereWritesNothing();
    void lockHeldBrieflyIsWaitedFor();
    void unchangedFileIsNotRead();
    void windowsShowWhatTheOtherSaved();
    void lastSaveOfOneEntryWins();
    void twoSpellingsOfANewNameMakeOneFile();
};

void SeveralWritersTest::twoProcessesLoseNoName()
{
    WorkingFolder folder;
    WorkingFolder::write(ListFile, "Kept-Before\r\n");
    WorkingFolder::write("Data/Kept-Before.dat", "Before\r\nKept\r\n");
    const QStringList prefixes = { "Alpha", "Beta" };
    std::vector<std::unique_ptr<QProcess>> writers;
    for (int k = 0; k < 2; ++k) {
        auto writer = std::make_unique<QProcess>();
        writer->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        writer->start(QStringLiteral(SEVERAL_WRITERS_DRIVER),
            { prefixes[k], prefixes[1 - k], QString::number(20261222 + k), "300" });
        QVERIFY(writer->waitForStarted());
        writers.push_back(std::move(writer));
    }
    for (const auto &writer : writers) {
        QVERIFY(writer->waitForReadyRead(30000));
        QCOMPARE(writer->readLine(), QByteArray("ready\n"));
    }
    for (const auto &writer : writers) {
        writer->write("go\n");
        QVERIFY(writer->waitForBytesWritten(30000));
    }

    QStringList saved { "Kept-Before" };
    for (const auto &writer : writers) {
        QVERIFY(writer->waitForFinished(120000));
        QCOMPARE(writer->exitStatus(), QProcess::NormalExit);
        QCOMPARE(writer->exitCode(), 0);
        int sawOther = -1;
        for (const QByteArray &line : writer->readAllStandardOutput().split('\n')) {
            if (line.startsWith("saved "))
                saved.append(QString::fromUtf8(line.mid(6)));
            else if (line.startsWith("saw "))
                sawOther = line.mid(4).toInt();
        }
        // Each saw the other's names in its own list: they did write at the same time.
        QVERIFY2(sawOther > 0, "the writers did not overlap");
    }
    MasterList expected(fileSystem, English);
    for (const QString &name : saved)
        expected.add(name);
    QVERIFY(expected.names().size() > 50);
    QCOMPARE(namesOnDisk(), expected.names());
    QCOMPARE(namesOfEntryFiles(), expected.names());
}

void SeveralWritersTest::replacedFileKeepsItsNames_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QByteArray>("replacement");
    QTest::addColumn<QStringList>("expected");
    // The sync tool added Synced-Sam and removed Smith-John; this list added Clark-Cy since.
    const QByteArray synced = "Adams-Jane\r\nBrown-Bob\r\nSynced-Sam\r\n";
    const QStringList merged { "Adams-Jane", "Brown-Bob", "Clark-Cy", "Synced-Sam" };
    QTest::newRow("renamed into place") << "rename" << synced << merged;
    // As long as the file just saved was: only the inode tells the two apart.
    QTest::newRow("same size and time") << "rename, same time" << synced << merged;
    QTest::newRow("rewritten in place")
        << "in place" << QByteArray("Adams-Jane\r\nBrown-Bob\r\nSynced-Samuel\r\n")
        << QStringList { "Adams-Jane", "Brown-Bob", "Clark-Cy", "Synced-Samuel" };
}

void SeveralWritersTest::replacedFileKeepsItsNames()
{
    QFETCH(QString, how);
    QFETCH(QByteArray, replacement);
    QFETCH(QStringList, expected);
    WorkingFolder folder;
    WorkingFolder::write(ListFile, "Smith-John\r\nAdams-Jane\r\n");
    MasterList list = loadedList();
    list.add("Brown-Bob");
    list.save(ListPath);
    QCOMPARE(
        WorkingFolder::read(ListFile), QByteArray("Adams-Jane\r\nBrown-Bob\r\nSmith-John\r\n"));
    QCOMPARE(replacement.size() == 35, how != "in place");

    struct stat saved;
    QCOMPARE(::stat(ListFile.constData(), &saved), 0);
    if (how == "in place") {
        WorkingFolder::write(ListFile, replacement);
    } else {
        replaceFromOutside(replacement);
        if (how == "rename, same time") {
            const timespec times[2] = { saved.st_atim, saved.st_mtim };
            QCOMPARE(::utimensat(AT_FDCWD, ListFile.constData(), times, 0), 0);
        }
    }

    list.add("Clark-Cy");
    list.save(ListPath);
    QCOMPARE(namesOnDisk(), expected);
    QCOMPARE(list.names(), expected);
}

void SeveralWritersTest::failedWriteIsCarriedByTheNextSave_data()
{
    QTest::addColumn<bool>("adding");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("added") << true
                           << QStringList { "Adams-Jane", "Brown-Bob", "Clark-Cy", "Other-Olga",
                                  "Smith-John" };
    QTest::newRow("removed") << false << QStringList { "Adams-Jane", "Clark-Cy", "Other-Olga" };
}

void SeveralWritersTest::failedWriteIsCarriedByTheNextSave()
{
    QFETCH(bool, adding);
    QFETCH(QStringList, expected);
    WorkingFolder folder;
    const QByteArray before = "Adams-Jane\r\nSmith-John\r\n";
    WorkingFolder::write(ListFile, before);
    MasterList list = loadedList();
    if (adding)
        list.add("Brown-Bob");
    else
        list.removeAt(list.indexOf("Smith-John"));

    QCOMPARE(::chmod(ListFile.constData(), 0444), 0);
    QCOMPARE(errorOf([&] { list.save(ListPath); }), "Cannot create file " + ListPath);
    QCOMPARE(WorkingFolder::read(ListFile), before);
    QCOMPARE(::chmod(ListFile.constData(), 0644), 0);

    // Another writer changes the file before this list's next save.
    MasterList other = loadedList();
    other.add("Other-Olga");
    other.save(ListPath);

    list.add("Clark-Cy");
    list.save(ListPath);
    QCOMPARE(namesOnDisk(), expected);
    QCOMPARE(list.names(), expected);
}

void SeveralWritersTest::lockHeldElsewhereWritesNothing()
{
    WorkingFolder folder;
    const QByteArray before = "Adams-Jane\r\n";
    WorkingFolder::write(ListFile, before);
    MasterList list = loadedList();
    list.add("Brown-Bob");
    {
        LockHolder holder;
        QVERIFY(holder.locked());
        QCOMPARE(errorOf([&] { list.save(ListPath); }), "Cannot create file " + ListPath);
        QCOMPARE(WorkingFolder::read(ListFile), before);
        QCOMPARE(folder.listing(), (QList<QByteArray> { "Data", ListFile }));
    }
    list.save(ListPath);
    QCOMPARE(WorkingFolder::read(ListFile), QByteArray("Adams-Jane\r\nBrown-Bob\r\n"));
    // And the save let go of the lock.
    const int data = ::open("Data", O_RDONLY | O_DIRECTORY);
    QVERIFY(data >= 0);
    QCOMPARE(::flock(data, LOCK_EX | LOCK_NB), 0);
    ::close(data);
}

void SeveralWritersTest::lockHeldBrieflyIsWaitedFor()
{
    WorkingFolder folder;
    MasterList list(fileSystem, English);
    list.add("Brown-Bob");
    LockHolder holder(300);
    QVERIFY(holder.locked());
    QCOMPARE(errorOf([&] { list.save(ListPath); }), QString());
    QCOMPARE(WorkingFolder::read(ListFile), QByteArray("Brown-Bob\r\n"));
}

void SeveralWritersTest::unchangedFileIsNotRead()
{
    WorkingFolder folder;
    QByteArray bytes;
    for (int k = 0; k < 20000; ++k)
        bytes += "Name" + QByteArray::number(k).rightJustified(5, '0') + "-First\r\n";
    WorkingFolder::write(ListFile, bytes);
    MasterList list = loadedList();

    list.add("Brown-Bob");
    qint64 start = bytesReadSoFar();
    QVERIFY(start >= 0);
    list.save(ListPath);
    QVERIFY2(bytesReadSoFar() - start < bytes.size() / 10, "the file just loaded was read again");
    list.removeAt(list.indexOf("Brown-Bob"));
    start = bytesReadSoFar();
    list.save(ListPath);
    QVERIFY2(bytesReadSoFar() - start < bytes.size() / 10, "the file just saved was read again");
    QCOMPARE(WorkingFolder::read(ListFile), bytes);

    // A file replaced meanwhile is read: the count above does see a read of the file.
    replaceFromOutside(bytes + "Synced-Sam\r\n");
    list.add("Brown-Bob");
    start = bytesReadSoFar();
    list.save(ListPath);
    QVERIFY(bytesReadSoFar() - start >= bytes.size());
    QCOMPARE(list.names().size(), 20002);
}

void SeveralWritersTest::windowsShowWhatTheOtherSaved()
{
    WorkingFolder folder;
    WorkingFolder::write(ListFile, "");
    RunningWindow first;
    RunningWindow second;
    save(first, "Ann", "Adams");
    save(second, "Bob", "Brown");
    QCOMPARE(first.names(), QStringList { "Adams-Ann" });
    QCOMPARE(second.names(), (QStringList { "Adams-Ann", "Brown-Bob" }));

    save(first, "Cy", "Clark");
    QCOMPARE(first.names(), (QStringList { "Adams-Ann", "Brown-Bob", "Clark-Cy" }));
    deleteName(second, "Adams-Ann");
    QCOMPARE(second.messages.messages, QStringList { "Adams-Ann has been deleted." });
    QCOMPARE(second.names(), (QStringList { "Brown-Bob", "Clark-Cy" }));
    save(first, "Dee", "Dunn");
    QCOMPARE(first.names(), (QStringList { "Brown-Bob", "Clark-Cy", "Dunn-Dee" }));

    QCOMPARE(first.messages.errors, QStringList());
    QCOMPARE(second.messages.errors, QStringList());
    QCOMPARE(WorkingFolder::read(ListFile), QByteArray("Brown-Bob\r\nClark-Cy\r\nDunn-Dee\r\n"));
    QCOMPARE(namesOfEntryFiles(), (QStringList { "Brown-Bob", "Clark-Cy", "Dunn-Dee" }));
}

void SeveralWritersTest::lastSaveOfOneEntryWins()
{
    WorkingFolder folder;
    WorkingFolder::write(ListFile, "");
    RunningWindow first;
    RunningWindow second;
    save(first, "John", "Smith", "555 0100");
    save(second, "john", "smith", "555 0200");
    QCOMPARE(WorkingFolder::read("Data/Smith-John.dat"),
        entryBytes({ "john", "smith", "", "", "", "", "", "555 0200", "", "", "" }));
    QCOMPARE(folder.listing(),
        (QList<QByteArray> { "Data", "Data/Smith-John.dat", "Data/masterlist.tvx" }));
    QCOMPARE(WorkingFolder::read(ListFile), QByteArray("Smith-John\r\n"));
    QCOMPARE(second.names(), QStringList { "Smith-John" });
}

void SeveralWritersTest::twoSpellingsOfANewNameMakeOneFile()
{
    // Two processes save one new contact at the same moment, in two letter cases: each looks for
    // the contact's file and, finding none, makes it. Done often enough, the two looks fall
    // between each other's; the name is looked up and written under the folder's lock, so one
    // file is made and the other save replaces it.
    for (int round = 0; round < 150; ++round) {
        WorkingFolder folder;
        int go[2];
        QCOMPARE(::pipe(go), 0);
        pid_t writers[2];
        for (int k = 0; k < 2; ++k) {
            writers[k] = ::fork();
            QVERIFY(writers[k] >= 0);
            if (writers[k] == 0) {
                ::close(go[1]);
                char byte;
                const bool started = ::read(go[0], &byte, 1) == 1;
                FileSystem files;
                Entry entry;
                entry[EntryField::FirstName]
                    = k == 0 ? QStringLiteral("First") : QStringLiteral("FIRST");
                entry[EntryField::LastName]
                    = k == 0 ? QStringLiteral("Last") : QStringLiteral("LAST");
                const bool written
                    = started && errorOf([&] { writeEntry(files, entry); }).isEmpty();
                ::_exit(written ? 0 : 1);
            }
        }
        ::close(go[0]);
        QCOMPARE(::write(go[1], "!!", 2), ssize_t(2));
        ::close(go[1]);
        for (const pid_t writer : writers) {
            int status = 0;
            QCOMPARE(::waitpid(writer, &status, 0), writer);
            QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        QList<QByteArray> listing = folder.listing();
        QVERIFY2(listing.size() == 2,
            qPrintable(QStringLiteral("round %1: %2")
                           .arg(round)
                           .arg(QString::fromLatin1(listing.join(' ')))));
    }
}

QTEST_MAIN(SeveralWritersTest)
#include "several_writers_test.moc"
