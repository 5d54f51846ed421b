// What activating a result starts: the launcher, with one argument naming a listed contact, and
// nothing for an id that names none; and what a running search looks at again on each call.

#include "contact_search.h"
#include "file_system.h"
#include "system_calls.h"
#include "working_folder.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <sys/stat.h>

class ContactSearchTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void activationStartsOnlyTheLauncher_data();
    void activationStartsOnlyTheLauncher();
    void namesInAnotherCaseFoundWithoutListingDataEachCall();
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

QTEST_GUILESS_MAIN(ContactSearchTest)
#include "contact_search_test.moc"
