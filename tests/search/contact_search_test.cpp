// What activating a result starts: the launcher, with one argument naming a listed contact, and
// nothing for an id that names none.

#include "contact_search.h"
#include "file_system.h"
#include "working_folder.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class ContactSearchTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void activationStartsOnlyTheLauncher_data();
    void activationStartsOnlyTheLauncher();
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

QTEST_GUILESS_MAIN(ContactSearchTest)
#include "contact_search_test.moc"
