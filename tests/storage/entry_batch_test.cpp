// Entry files written in one batch: each failing call of the commit (the sync of the file system,
// a rename, the sync of the folder) ends with the message and with every file old or new, nothing
// put in place after the failure, and no temporary left; a file another writer saved stays; the
// temporaries of writers that are gone are removed, those of a running one never.

#include "entry_batch.h"
#include "entry_removal.h"
#include "error_of.h"
#include "export_file.h"
#include "file_system.h"
#include "system_calls.h"
#include "working_folder.h"

#include <QDir>
#include <QtTest>
#include <cerrno>
#include <cstring>

namespace {

Entry entryNamed(const QString &last, const QString &notes = QString())
{
    Entry entry;
    entry[EntryField::FirstName] = QStringLiteral("a");
    entry[EntryField::LastName] = last;
    entry[EntryField::Notes] = notes;
    return entry;
}

QByteArray fileOf(const QByteArray &last, const QByteArray &notes = QByteArray())
{
    return "a\r\n" + last + "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n" + notes + "\r\n";
}

// Everything in Data but the master list.
QStringList dataFiles()
{
    return QDir(QStringLiteral("Data")).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

QStringList temporaries()
{
    return QDir(QStringLiteral("Data")).entryList({ ".tovrin-*" }, QDir::Files | QDir::Hidden)
        + QDir().entryList({ ".tovrin-*" }, QDir::Files | QDir::Hidden);
}

} // namespace

class EntryBatchTest : public QObject
{
    Q_OBJECT
private slots:
    void failedCommitCall_data();
    void failedCommitCall();
    void failedAdd_data();
    void failedAdd();
    void anotherWritersFileStays();
    void onlyWhereStillAsRead();
    void createdFilesCanBeTakenAway();
    void temporariesOfGoneWritersGo();
    void aFailedFolderSyncIsAFailedSave();
};

void EntryBatchTest::failedCommitCall_data()
{
    QTest::addColumn<int>("call");
    QTest::addColumn<int>("nth");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QList<bool>>("placed");
    const QStringList none { "B-a.dat" };
    QTest::newRow("syncfs, EIO") << int(SystemCalls::Syncfs) << 1 << EIO
                                 << "Cannot create file .\\Data\\A-a.dat" << none
                                 << QList<bool> { false, false, false };
    QTest::newRow("the second rename, EROFS")
        << int(SystemCalls::Rename) << 2 << EROFS << "Cannot create file .\\Data\\B-a.dat"
        << QStringList { "A-a.dat", "B-a.dat" } << QList<bool> { true, false, false };
    QTest::newRow("the third rename, ENOSPC")
        << int(SystemCalls::Rename) << 3 << ENOSPC << "Cannot create file .\\Data\\C-a.dat"
        << QStringList { "A-a.dat", "B-a.dat" } << QList<bool> { true, true, false };
    // The renames are done, but a folder not synced may lose them: a failed sync is a failure.
    QTest::newRow("the folder's fsync, EIO")
        << int(SystemCalls::Fsync) << 1 << EIO << "Cannot create file .\\Data\\A-a.dat"
        << QStringList { "A-a.dat", "B-a.dat", "C-a.dat" } << QList<bool> { true, true, true };
}

void EntryBatchTest::failedCommitCall()
{
    QFETCH(int, call);
    QFETCH(int, nth);
    QFETCH(int, error);
    QFETCH(QString, message);
    QFETCH(QStringList, files);
    QFETCH(QList<bool>, placed);
    WorkingFolder folder;
    WorkingFolder::write("Data/B-a.dat", fileOf("B", "old"));
    SystemCalls calls;
    FileSystem fileSystem(calls);
    {
        EntryBatch batch(fileSystem);
        for (const char *name : { "A", "B", "C" })
            batch.add(entryNamed(name, "new"), EntryBatch::Write::Replace);
        calls.failCall(SystemCalls::Call(call), nth, error);
        QCOMPARE(errorOf([&] { batch.commit(); }), message);
        QList<bool> flags;
        for (const EntryBatch::Placed &entry : batch.placed())
            flags.append(entry.placed);
        QCOMPARE(flags, placed);
        QCOMPARE(dataFiles().filter(".tovrin-").size(), 1); // the batch's lock, while it lives
    }
    QCOMPARE(dataFiles(), files);
    // Every file is whole: the new text where it was put in place, the old one elsewhere.
    QCOMPARE(WorkingFolder::read("Data/B-a.dat"), fileOf("B", placed[1] ? "new" : "old"));
    if (files.contains("A-a.dat"))
        QCOMPARE(WorkingFolder::read("Data/A-a.dat"), fileOf("A", "new"));
}

// An entry that cannot be written as it is added (a full disk, a failing one, a read-only file
// in its place): the message, no temporary of it, and the batch goes on with what it holds.
void EntryBatchTest::failedAdd_data()
{
    QTest::addColumn<int>("call");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("message");
    QTest::newRow("write ENOSPC") << int(SystemCalls::Write) << ENOSPC << "Stream write error";
    QTest::newRow("write EDQUOT") << int(SystemCalls::Write) << EDQUOT << "Stream write error";
    QTest::newRow("close EIO") << int(SystemCalls::Close) << EIO << "Stream write error";
    QTest::newRow("open EROFS") << int(SystemCalls::Open) << EROFS
                                << "Cannot create file .\\Data\\B-a.dat";
    QTest::newRow("a read-only file") << -1 << 0 << "Cannot create file .\\Data\\B-a.dat";
}

void EntryBatchTest::failedAdd()
{
    QFETCH(int, call);
    QFETCH(int, error);
    QFETCH(QString, message);
    WorkingFolder folder;
    if (call < 0) {
        WorkingFolder::write("Data/B-a.dat", fileOf("B", "old"));
        ::chmod("Data/B-a.dat", 0444);
    }
    SystemCalls calls;
    FileSystem fileSystem(calls);
    EntryBatch batch(fileSystem);
    batch.add(entryNamed("A"), EntryBatch::Write::Replace);
    if (call >= 0)
        calls.failCall(SystemCalls::Call(call), 1, error);
    QCOMPARE(
        errorOf([&] { batch.add(entryNamed("B", "new"), EntryBatch::Write::Replace); }), message);
    calls.reset();
    QCOMPARE(batch.size(), 1);
    QCOMPARE(batch.commit().size(), 1);
    QCOMPARE(WorkingFolder::read("Data/A-a.dat"), fileOf("A"));
    QCOMPARE(dataFiles().filter(".tovrin-").size(), 1); // the batch's lock, while it lives
    if (call < 0)
        QCOMPARE(WorkingFolder::read("Data/B-a.dat"), fileOf("B", "old"));
    else
        QVERIFY(!WorkingFolder::exists("Data/B-a.dat"));
}

void EntryBatchTest::anotherWritersFileStays()
{
    WorkingFolder folder;
    FileSystem fileSystem;
    EntryBatch batch(fileSystem);
    batch.add(entryNamed("Mine"), EntryBatch::Write::OnlyIfAbsent);
    batch.add(entryNamed("Left"), EntryBatch::Write::OnlyIfAbsent);
    batch.add(entryNamed("Theirs"), EntryBatch::Write::OnlyIfAbsent);
    // Since they were added: a file of another text in another letter case, and one of the
    // very text the batch holds, as an import killed after its renames leaves it.
    WorkingFolder::write("Data/THEIRS-a.dat", "their text\r\n");
    WorkingFolder::write("Data/Left-a.dat", fileOf("Left"));
    const QList<EntryBatch::Placed> placed = batch.commit();
    QCOMPARE(placed.size(), 3);
    QVERIFY(placed[0].placed && !placed[0].existed);
    QVERIFY(placed[1].placed && placed[1].existed);
    QVERIFY(!placed[2].placed && placed[2].existed);
    QCOMPARE(WorkingFolder::read("Data/THEIRS-a.dat"), "their text\r\n");
    QVERIFY(!WorkingFolder::exists("Data/Theirs-a.dat"));
    QCOMPARE(WorkingFolder::read("Data/Mine-a.dat"), fileOf("Mine"));
}

void EntryBatchTest::onlyWhereStillAsRead()
{
    WorkingFolder folder;
    FileSystem fileSystem;
    WorkingFolder::write("Data/Kept-a.dat", "kept\n");
    WorkingFolder::write("Data/Saved-a.dat", "read\n");
    WorkingFolder::write("Data/Gone-a.dat", "gone\n");
    EntryBatch batch(fileSystem);
    batch.addIfStill("Kept-a", "kept, new\n", QByteArray("kept\n"));
    batch.addIfStill("Saved-a", "saved, new\n", QByteArray("read\n"));
    batch.addIfStill("Back-a", "back\n", std::nullopt);
    batch.addIfStill("Taken-a", "taken\n", std::nullopt);
    // Since they were read: another writer's Save, and a file made where there was none.
    WorkingFolder::write("Data/Saved-a.dat", "saved elsewhere\n");
    WorkingFolder::write("Data/Taken-a.dat", "theirs\n");
    const QList<EntryBatch::Placed> placed = batch.commit();
    QCOMPARE(placed.size(), 4);
    QVERIFY(placed[0].placed && !placed[1].placed && placed[2].placed && !placed[3].placed);
    QCOMPARE(WorkingFolder::read("Data/Kept-a.dat"), "kept, new\n");
    QCOMPARE(WorkingFolder::read("Data/Saved-a.dat"), "saved elsewhere\n");
    QCOMPARE(WorkingFolder::read("Data/Back-a.dat"), "back\n");
    QCOMPARE(WorkingFolder::read("Data/Taken-a.dat"), "theirs\n");

    // Removals the same way: a changed file stays, one gone already is no failure.
    const QList<EntryName> stayed = deleteEntriesIfStill(fileSystem,
        { { "Kept-a", "kept, new\n" }, { "Saved-a", "read\n" }, { "Missing-a", "x\n" },
            { "GONE-A", "gone\n" } });
    QCOMPARE(stayed, QList<EntryName> { "Saved-a" });
    QVERIFY(!WorkingFolder::exists("Data/Kept-a.dat") && !WorkingFolder::exists("Data/Gone-a.dat"));
    QCOMPARE(WorkingFolder::read("Data/Saved-a.dat"), "saved elsewhere\n");
}

void EntryBatchTest::createdFilesCanBeTakenAway()
{
    WorkingFolder folder;
    WorkingFolder::write("Data/Old-a.dat", fileOf("Old", "old"));
    ::chmod("Data/Old-a.dat", 0640);
    FileSystem fileSystem;
    EntryBatch batch(fileSystem);
    batch.add(entryNamed("Old", "new"), EntryBatch::Write::Replace);
    batch.add(entryNamed("New", "new"), EntryBatch::Write::Replace);
    batch.commit();
    // A replaced file keeps its permission bits.
    struct stat status;
    QCOMPARE(::stat("Data/Old-a.dat", &status), 0);
    QCOMPARE(status.st_mode & 07777, mode_t(0640));
    QCOMPARE(batch.removeCreated([](const EntryName &) { return false; }), 1);
    QCOMPARE(dataFiles().filter(".dat"), QStringList { "Old-a.dat" });
    QCOMPARE(WorkingFolder::read("Data/Old-a.dat"), fileOf("Old", "new"));
}

void EntryBatchTest::temporariesOfGoneWritersGo()
{
    WorkingFolder folder;
    // A writer gone: its lock file with no lock held, its temporaries; one whose lock file went.
    WorkingFolder::write("Data/.tovrin-batch-Gone01", "");
    WorkingFolder::write("Data/.tovrin-batch-Gone01.0", "x");
    WorkingFolder::write("Data/.tovrin-batch-Gone01.17", "x");
    WorkingFolder::write("Data/.tovrin-batch-NoLock.3", "x");
    WorkingFolder::write("Data/.tovrin-Ab12Cd", "a single file's");
    WorkingFolder::write("Data/Keep-a.dat", fileOf("Keep"));
    FileSystem fileSystem;
    EntryBatch running(fileSystem);
    running.add(entryNamed("Running"), EntryBatch::Write::Replace);
    const QStringList runningFiles
        = dataFiles()
              .filter(".tovrin-batch-")
              .filter(QRegularExpression("^(?!.tovrin-batch-(Gone01|NoLock))"));
    QCOMPARE(runningFiles.size(), 2);
    EntryBatch::removeLeftTemporaries(fileSystem);
    QCOMPARE(dataFiles(), QStringList(runningFiles) << "Keep-a.dat");
    running.commit();
    QCOMPARE(WorkingFolder::read("Data/Running-a.dat"), fileOf("Running"));
}

// The same for a single file's replace: an entry, the master list an import saves after each
// batch, and an export's file.
void EntryBatchTest::aFailedFolderSyncIsAFailedSave()
{
    WorkingFolder folder;
    SystemCalls calls;
    FileSystem fileSystem(calls);
    calls.failCall(SystemCalls::Fsync, 2, EIO); // the file's sync, then the folder's
    QCOMPARE(errorOf([&] { writeEntry(fileSystem, entryNamed("B")); }),
        "Cannot create file .\\Data\\B-a.dat");
    calls.failCall(SystemCalls::Fsync, 2, EIO);
    QCOMPARE(writeExportFile(fileSystem, "out.vcf", "BEGIN:VCARD\r\n"),
        QString::fromLocal8Bit(std::strerror(EIO)));
    // A file system that cannot sync a folder at all makes no failure of it.
    calls.failCall(SystemCalls::Fsync, 2, EINVAL);
    QCOMPARE(writeExportFile(fileSystem, "out.vcf", "BEGIN:VCARD\r\n"), QString());
    QCOMPARE(temporaries(), QStringList());
}

QTEST_GUILESS_MAIN(EntryBatchTest)
#include "entry_batch_test.moc"
