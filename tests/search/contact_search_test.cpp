// What activating a result starts: the launcher, with one argument naming a listed contact, and
// nothing for an id that names none; and what a running search looks at again on each call: the
// files the kernel told of, or every file's status where it cannot tell.

#include "contact_search.h"
#include "file_system.h"
#include "system_calls.h"
#include "working_folder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int Entries = 100;

QByteArray entryBytes(const QByteArray &first, const QByteArray &last, const QByteArray &city)
{
    return first + "\r\n" + last + "\r\n\r\n\r\n" + city + "\r\n\r\n\r\n\r\n\r\n\r\n\r\n";
}

// Data with the entries Smith-N0 to Smith-N99, all in Salem, listed.
void writeSmiths()
{
    QByteArray list;
    for (int k = 0; k < Entries; ++k) {
        const QByteArray name = "Smith-N" + QByteArray::number(k);
        WorkingFolder::write(
            "Data/" + name + ".dat", entryBytes("N" + QByteArray::number(k), "Smith", "Salem"));
        list += name + "\r\n";
    }
    WorkingFolder::write("Data/masterlist.tvx", list);
}

int statuses(const SystemCalls &calls)
{
    return calls.count(SystemCalls::Stat) + calls.count(SystemCalls::Lstat)
        + calls.count(SystemCalls::Fstatat);
}

// Far fewer than one a listed entry.
constexpr int FewStatuses = Entries / 4;

} // namespace

class ContactSearchTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void activationStartsOnlyTheLauncher_data();
    void activationStartsOnlyTheLauncher();
    void namesInAnotherCaseFoundWithoutListingDataEachCall();
    void answersFromTheNewsTakenAtEachCall();
    void looksAtEveryStatusWhereNoNewsCanBeHad_data();
    void looksAtEveryStatusWhereNoNewsCanBeHad();
    void newsHeededBeforeTheNextCall();
};

void ContactSearchTest::activationStartsOnlyTheLauncher_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QByteArray>("arguments"); // what the launcher was given; none: not started
    QTest::newRow("a listed name") << "Smith-John" << QByteArray("--show=Smith-John\n");
    // Ids are the names as listed, as the results gave them.
    QTest::newRow("another spelling of it") << "SMITH-john" << QByteArray();
    QTest::newRow("no last name") << "-reverse" << QByteArray("--show=-reverse\n");
    QTest::newRow("in hex") << "x:536d6974682d4a6f686e" << QByteArray("--show=Smith-John\n");
    QTest::newRow("not listed") << "Gone-Away" << QByteArray();
    QTest::newRow("a path") << "../Data/Smith-John" << QByteArray();
    QTest::newRow("a path in hex") << "x:2e2e2f536d6974682d4a6f686e" << QByteArray();
    QTest::newRow("a command") << "Smith-John; touch x" << QByteArray();
    QTest::newRow("no hex") << "x:zz" << QByteArray();
    QTest::newRow("empty") << "" << QByteArray();
}

void ContactSearchTest::activationStartsOnlyTheLauncher()
{
    QFETCH(QString, id);
    QFETCH(QByteArray, arguments);
    WorkingFolder folder;
    WorkingFolder::write(
        "Data/Smith-John.dat", "John\r\nSmith\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n");
    WorkingFolder::write(
        "Data/-reverse.dat", "reverse\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n");
    WorkingFolder::write("Gone-Away.dat", "Gone\r\nAway\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n");
    WorkingFolder::write("Data/masterlist.tvx", "Smith-John\r\n-reverse\r\n");
    // A launcher that writes down its arguments, one a line, and that it ran.
    WorkingFolder::write(
        "launcher", "#!/bin/sh\nprintf '%s\\n' \"$@\" > started.tmp\nmv started.tmp started\n");
    QVERIFY(QFile::setPermissions(QStringLiteral("launcher"), QFile::ReadOwner | QFile::ExeOwner));

    FileSystem files;
    ContactSearch search(files, folder.path() + QStringLiteral("/launcher"));
    QCOMPARE(search.resultsFor({ QStringLiteral("john") }), QStringList { "Smith-John" });
    QCOMPARE(search.activate(id), !arguments.isEmpty());
    if (arguments.isEmpty()) {
        // Nothing was started: a launch now is the first thing the launcher sees.
        QVERIFY(search.launch());
        QTRY_VERIFY(WorkingFolder::exists("started"));
        QCOMPARE(WorkingFolder::read("started"), QByteArray("\n"));
    } else {
        QTRY_VERIFY(WorkingFolder::exists("started"));
        QCOMPARE(WorkingFolder::read("started"), arguments);
    }
}

void ContactSearchTest::namesInAnotherCaseFoundWithoutListingDataEachCall()
{
    WorkingFolder folder;
    // More names listed in another letter case than are looked up one by one.
    QByteArray list;
    QStringList expected;
    for (int k = 0; k < 20; ++k) {
        const QByteArray name = "Smith-N" + QByteArray::number(k);
        WorkingFolder::write("Data/" + name.toLower() + ".dat",
            "N\r\nSmith\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n");
        list += name + "\r\n";
        expected.append(QString::fromLatin1(name));
    }
    WorkingFolder::write("Data/masterlist.tvx", list);
    struct stat st;
    QCOMPARE(::stat("Data", &st), 0);
    if (st.st_mtim.tv_nsec == 0 && st.st_ctim.tv_nsec == 0)
        QSKIP("the file system keeps no nanoseconds: Data settles only after seconds");
    // Past the clock's tick, as a search called after a Save is; well within two seconds of it.
    QThread::msleep(300);

    SystemCalls calls;
    FileSystem files(calls);
    ContactSearch search(files, QString());
    expected.sort();
    const auto found = [&] {
        QStringList ids = search.resultsFor({ QStringLiteral("smith") });
        ids.sort();
        return ids;
    };
    QCOMPARE(found(), expected);
    calls.reset();
    QCOMPARE(found(), expected);
    QCOMPARE(found(), expected);
    // Data had no name made, renamed or removed: where each name's file is was known.
    QCOMPARE(calls.count(SystemCalls::Opendir), 0);
}

// No event loop turns here: what the kernel told is taken by the call itself, and only the files
// it named are looked at.
void ContactSearchTest::answersFromTheNewsTakenAtEachCall()
{
    WorkingFolder folder;
    writeSmiths();
    // Not listed yet: its file is there all along, and no news will name it.
    WorkingFolder::write("Data/Early-Bird.dat", entryBytes("Bird", "Early", "Perth"));
    SystemCalls calls;
    FileSystem files(calls);
    ContactSearch search(files, QString());
    const auto found
        = [&](const char *word) { return search.resultsFor({ QString::fromLatin1(word) }); };
    QCOMPARE(found("salem").size(), Entries);

    calls.reset();
    WorkingFolder::editInPlace("Data/Smith-N7.dat", "Salem", "Dover");
    QCOMPARE(found("dover"), QStringList { "Smith-N7" });
    QCOMPARE(found("salem").size(), Entries - 1);
    QVERIFY2(statuses(calls) < FewStatuses, QByteArray::number(statuses(calls)));

    // The file of a listed name replaced by one spelled in another letter case.
    calls.reset();
    QCOMPARE(::unlink("Data/Smith-N8.dat"), 0);
    WorkingFolder::write("Data/smith-n8.dat", entryBytes("N8", "Smith", "Rome"));
    QCOMPARE(found("rome"), QStringList { "Smith-N8" });
    QVERIFY2(statuses(calls) < FewStatuses, QByteArray::number(statuses(calls)));

    // An entry renamed into Data from outside, and the list replaced by another writer's: one
    // name more, one newly listed, one less.
    calls.reset();
    WorkingFolder::write("Jones-Ann.dat", entryBytes("Ann", "Jones", "Bath"));
    QCOMPARE(::rename("Jones-Ann.dat", "Data/Jones-Ann.dat"), 0);
    QByteArray list = WorkingFolder::read("Data/masterlist.tvx");
    list.replace("Smith-N0\r\n", "Early-Bird\r\nJones-Ann\r\n");
    WorkingFolder::write("Data/masterlist.new", list);
    QCOMPARE(::rename("Data/masterlist.new", "Data/masterlist.tvx"), 0);
    QCOMPARE(found("jones"), QStringList { "Jones-Ann" });
    QCOMPARE(found("perth"), QStringList { "Early-Bird" });
    QVERIFY(!found("salem").contains("Smith-N0"));
    QVERIFY2(statuses(calls) < FewStatuses, QByteArray::number(statuses(calls)));
    // And the list edited by hand in place, as long as it was.
    calls.reset();
    WorkingFolder::editInPlace("Data/masterlist.tvx", "Smith-N11\r\n", "Smith-X11\r\n");
    QVERIFY(!found("salem").contains("Smith-N11"));
    QVERIFY2(statuses(calls) < FewStatuses, QByteArray::number(statuses(calls)));

    // A file deleted, and one that cannot be read when it is told of: left out, and looked at
    // again at the next call, as a change of its permissions brings no news.
    calls.reset();
    QCOMPARE(::unlink("Data/Smith-N9.dat"), 0);
    WorkingFolder::editInPlace("Data/Smith-N5.dat", "Salem", "Paris");
    calls.failCall(SystemCalls::Open, 1, EACCES);
    QCOMPARE(found("paris"), QStringList());
    QVERIFY(!found("salem").contains("Smith-N9"));
    QCOMPARE(found("paris"), QStringList { "Smith-N5" });
    QVERIFY2(statuses(calls) < FewStatuses, QByteArray::number(statuses(calls)));
}

enum class NoNews { WatchNotStarted, DataNotWatched, DataMadeAnew, NewsLost };
Q_DECLARE_METATYPE(NoNews)

void ContactSearchTest::looksAtEveryStatusWhereNoNewsCanBeHad_data()
{
    QTest::addColumn<NoNews>("noNews");
    QTest::newRow("the kernel gives no watch") << NoNews::WatchNotStarted;
    QTest::newRow("the kernel will not watch Data") << NoNews::DataNotWatched;
    QTest::newRow("Data deleted and made again") << NoNews::DataMadeAnew;
    QTest::newRow("the kernel's queue overflowed") << NoNews::NewsLost;
}

// Each call without news looks at every status, and the edit in place shows all the same; the
// watch is started again meanwhile, and from then on the news serves.
void ContactSearchTest::looksAtEveryStatusWhereNoNewsCanBeHad()
{
    QFETCH(NoNews, noNews);
    WorkingFolder folder;
    writeSmiths();
    SystemCalls calls;
    FileSystem files(calls);
    ContactSearch search(files, QString());
    const auto found
        = [&](const char *word) { return search.resultsFor({ QString::fromLatin1(word) }); };
    if (noNews == NoNews::WatchNotStarted)
        calls.failCall(SystemCalls::InotifyInit1, 1, EMFILE);
    if (noNews == NoNews::DataNotWatched)
        calls.failCall(SystemCalls::InotifyAddWatch, 1, ENOSPC);
    QCOMPARE(found("salem").size(), Entries);

    if (noNews == NoNews::DataMadeAnew) {
        QVERIFY(QDir(QStringLiteral("Data")).removeRecursively());
        QVERIFY(QDir().mkdir(QStringLiteral("Data")));
        writeSmiths();
    }
    if (noNews == NoNews::NewsLost) {
        bool ok = false;
        const int most = QString::fromLatin1(
            WorkingFolder::read("/proc/sys/fs/inotify/max_queued_events").trimmed())
                             .toInt(&ok);
        if (!ok || most > 100000)
            QSKIP("the kernel's queue is too long to overflow here");
        // Two files in turn, so that the kernel cannot fold one event into the one before.
        for (int k = 0; k <= most; ++k)
            WorkingFolder::write(k % 2 ? "Data/one.txt" : "Data/two.txt", "x");
    }
    calls.reset();
    WorkingFolder::editInPlace("Data/Smith-N7.dat", "Salem", "Dover");
    QCOMPARE(found("dover"), QStringList { "Smith-N7" });
    QVERIFY(statuses(calls) >= Entries);

    calls.reset();
    WorkingFolder::editInPlace("Data/Smith-N7.dat", "Dover", "Paris");
    QCOMPARE(found("paris"), QStringList { "Smith-N7" });
    QVERIFY2(statuses(calls) < FewStatuses, QByteArray::number(statuses(calls)));
}

// With the event loop turning, as the service's does, what changed is read a moment after the
// kernel tells of it: the next call finds it read and opens no file.
void ContactSearchTest::newsHeededBeforeTheNextCall()
{
    WorkingFolder folder;
    writeSmiths();
    SystemCalls calls;
    FileSystem files(calls);
    ContactSearch search(files, QString());
    QCOMPARE(search.resultsFor({ QStringLiteral("salem") }).size(), Entries);

    WorkingFolder::editInPlace("Data/Smith-N3.dat", "Salem", "Dover");
    calls.reset();
    QTRY_VERIFY(calls.count(SystemCalls::Open) > 0);
    QTest::qWait(100);
    calls.reset();
    QCOMPARE(search.resultsFor({ QStringLiteral("dover") }), QStringList { "Smith-N3" });
    QCOMPARE(calls.count(SystemCalls::Open), 0);
}

QTEST_GUILESS_MAIN(ContactSearchTest)
#include "contact_search_test.moc"
