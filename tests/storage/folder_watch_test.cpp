#include "entry_batch.h"
#include "entry_file.h"
#include "file_system.h"
#include "folder_watch.h"
#include "master_list.h"
#include "stop_signals.h"
#include "working_folder.h"

#include <QDir>
#include <QFile>
#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

Entry named(const QString &first, const QString &last)
{
    Entry entry;
    entry[EntryField::FirstName] = first;
    entry[EntryField::LastName] = last;
    return entry;
}

} // namespace

class FolderWatchTest : public QObject
{
    Q_OBJECT
private slots:
    void tellsOfEntriesAndTheListOnly();
    void tellsWhenDataGoes();
    void tellsWhetherDataIsStillTheFolderWatched();
    void stopSignalIsNoted();
};

// Writes through storage, a batch's temporaries and a hand edit are told of by the entry they
// change; writers' temporary files and other files are not, and nothing is told twice.
void FolderWatchTest::tellsOfEntriesAndTheListOnly()
{
    WorkingFolder folder;
    FileSystem files;
    FolderWatch watch(files);
    QVERIFY(watch.isWatching());
    QVERIFY(!watch.take().any());

    writeEntry(files, named("John", "Smith"));
    writeEntry(files, named("John", "Smith"));
    MasterList list(files);
    list.add(QStringLiteral("Smith-John"));
    list.save(QStringLiteral(".\\Data\\masterlist.tvx"));
    FolderWatch::Changes changes = watch.take();
    QCOMPARE(changes.entries, QList<EntryName>({ "Smith-John" }));
    QVERIFY(changes.masterList);
    QVERIFY(!changes.lost && !changes.folderGone);
    QVERIFY(!watch.take().any());

    EntryBatch batch(files);
    batch.add(named("Ada", "Lovelace"), EntryBatch::Write::Replace);
    batch.commit();
    WorkingFolder::write("Data/notes.txt", "not an entry");
    WorkingFolder::write("Data/Smith-John.dat.swp", "an editor's");
    WorkingFolder::write("Data/OTHER-ONE.DAT", "by hand\r\n");
    deleteEntry(files, QStringLiteral("Smith-John"));
    changes = watch.take();
    QCOMPARE(changes.entries, QList<EntryName>({ "Lovelace-Ada", "OTHER-ONE", "Smith-John" }));
    QVERIFY(!changes.masterList);
}

void FolderWatchTest::tellsWhenDataGoes()
{
    WorkingFolder folder;
    FileSystem files;
    FolderWatch watch(files);
    QVERIFY(QDir("Data").removeRecursively());
    QVERIFY(watch.take().folderGone);
    QVERIFY(!watch.isWatching());

    WorkingFolder none(false);
    QVERIFY(!FolderWatch(files).isWatching());
}

// A file in Data held open keeps the kernel from telling of Data's deletion until it is let go;
// whether the folder watched is Data still tells at once, also once Data is made again.
void FolderWatchTest::tellsWhetherDataIsStillTheFolderWatched()
{
    WorkingFolder folder;
    FileSystem files;
    WorkingFolder::write("Data/Smith-John.dat", "John\r\nSmith\r\n");
    FolderWatch watch(files);
    QVERIFY(watch.watchesData());
    const int held = ::open("Data/Smith-John.dat", O_RDONLY);
    QVERIFY(held >= 0);
    QVERIFY(QDir("Data").removeRecursively());
    QVERIFY(QDir().mkdir("Data"));
    const FolderWatch::Changes changes = watch.take();
    QCOMPARE(changes.entries, QList<EntryName>({ "Smith-John" }));
    QVERIFY(!changes.folderGone);
    QVERIFY(!watch.watchesData());
    ::close(held);
    QVERIFY(watch.take().folderGone);
    QVERIFY(FolderWatch(files).watchesData());
}

// A signal makes the descriptor readable and is noted, and the process goes on.
void FolderWatchTest::stopSignalIsNoted()
{
    FileSystem files;
    StopSignals stop(files);
    QVERIFY(stop.isTaken());
    QVERIFY(!stop.requested());
    for (const int signal : { SIGTERM, SIGINT }) {
        ::raise(signal);
        pollfd readable = { stop.descriptor(), POLLIN, 0 };
        QCOMPARE(::poll(&readable, 1, 10000), 1);
        QVERIFY(stop.requested());
    }
}

QTEST_GUILESS_MAIN(FolderWatchTest)
#include "folder_watch_test.moc"
