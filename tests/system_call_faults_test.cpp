// Saves, with one call to the system failing on the way, as a failing, full or read-only disk
// makes it fail: the call is failed through the file layer's table of calls, so no root and no
// disk of its own are needed.
#include "entry_file.h"
#include "error_of.h"
#include "file_system.h"
#include "master_list.h"
#include "system_calls.h"
#include "working_folder.h"

#include <QtTest>
#include <cerrno>

namespace {

const QLocale English("en_US");
const QString EntryPath = QStringLiteral(".\\Data\\B-A.dat");
const QString ListPath = QStringLiteral(".\\Data\\masterlist.tvx");

Entry entryWithNotes(const QString &notes)
{
    Entry entry;
    entry[EntryField::FirstName] = QStringLiteral("A");
    entry[EntryField::LastName] = QStringLiteral("B");
    entry[EntryField::Notes] = notes;
    return entry;
}

const QByteArray OldEntry = "A\r\nB\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nold\r\n";
const QByteArray NewEntry = "A\r\nB\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nnew\r\n";

// The files below the working folder that are no one's: temporaries a save left.
QList<QByteArray> temporaries(const WorkingFolder &folder)
{
    QList<QByteArray> left;
    for (const QByteArray &path : folder.listing()) {
        if (path.startsWith("Data/.tovrin-"))
            left.append(path);
    }
    return left;
}

} // namespace

class SystemCallFaultsTest : public QObject
{
    Q_OBJECT
private slots:
    void aSaveWithOneCallFailing_data();
    void aSaveWithOneCallFailing();
};

void SystemCallFaultsTest::aSaveWithOneCallFailing_data()
{
    QTest::addColumn<int>("call");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("message");

    // The steps of an entry's save: its temporary made, written, synced, closed, renamed.
    QTest::newRow("mkostemp EROFS")
        << int(SystemCalls::Mkostemp) << EROFS << "Cannot create file " + EntryPath;
    QTest::newRow("write ENOSPC") << int(SystemCalls::Write) << ENOSPC
                                  << QStringLiteral("Stream write error");
    QTest::newRow("write EDQUOT") << int(SystemCalls::Write) << EDQUOT
                                  << QStringLiteral("Stream write error");
    QTest::newRow("fsync EIO") << int(SystemCalls::Fsync) << EIO
                               << QStringLiteral("Stream write error");
    QTest::newRow("close EIO") << int(SystemCalls::Close) << EIO
                               << QStringLiteral("Stream write error");
    QTest::newRow("rename EIO") << int(SystemCalls::Rename) << EIO
                                << "Cannot create file " + EntryPath;
}

void SystemCallFaultsTest::aSaveWithOneCallFailing()
{
    QFETCH(int, call);
    QFETCH(int, error);
    QFETCH(QString, message);
    WorkingFolder folder;
    WorkingFolder::write("Data/B-A.dat", OldEntry);
    SystemCalls calls;
    FileSystem files(calls);

    // The first of its kind that the save makes fails.
    calls.failCall(SystemCalls::Call(call), 1, error);
    QCOMPARE(errorOf([&] { writeEntry(files, entryWithNotes("new")); }), message);
    QCOMPARE(WorkingFolder::read("Data/B-A.dat"), OldEntry);
    QCOMPARE(temporaries(folder), QList<QByteArray>());

    // The disk mended, the next save goes through.
    calls.reset();
    QCOMPARE(errorOf([&] { writeEntry(files, entryWithNotes("new")); }), QString());
    QCOMPARE(WorkingFolder::read("Data/B-A.dat"), NewEntry);
    QCOMPARE(temporaries(folder), QList<QByteArray>());

    // The master list's save goes the same way, and keeps its change for the next one.
    MasterList list(files, English);
    list.add("B-A");
    calls.failCall(SystemCalls::Call(call), 1, error);
    QCOMPARE(errorOf([&] { list.save(ListPath); }), QString(message).replace(EntryPath, ListPath));
    QVERIFY(!WorkingFolder::exists("Data/masterlist.tvx"));
    QCOMPARE(temporaries(folder), QList<QByteArray>());
    calls.reset();
    list.save(ListPath);
    QCOMPARE(WorkingFolder::read("Data/masterlist.tvx"), QByteArray("B-A\r\n"));
}

QTEST_APPLESS_MAIN(SystemCallFaultsTest)
#include "system_call_faults_test.moc"
