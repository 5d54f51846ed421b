#include "broken_dav.h"
#include "in_process_sync.h"
#include "private_dav_server.h"
#include "working_folder.h"

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

// The server lists its changes while Data is read, not after: with nothing changed, a sync then
// takes little more than the server's answer. Through Qt Network itself, which writes a request
// only while the thread that made it waits in its event loop.
class SyncListingTest : public QObject
{
    Q_OBJECT
private slots:
    void listingAskedWhileDataIsRead();
};

void SyncListingTest::listingAskedWhileDataIsRead()
{
    const QByteArray ada = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:abc-1\r\nN:Lovelace;Ada;;;\r\n"
                           "FN:Ada Lovelace\r\nEND:VCARD\r\n";
    BrokenDav server({ { "ada.vcf", ada } }, {});
    if (!server.skipReason().isEmpty())
        QSKIP(qPrintable(server.skipReason()));
    QTemporaryDir home;
    WorkingFolder folder;
    WorkingFolder::write("Data/masterlist.tvx", "");
    const QProcessEnvironment env = PrivateDavServer::commandEnvironment(home.path());

    // Data is held unread until the server has the listing's REPORT, or long enough that it
    // never will: a sync that asks only after reading Data asks too late.
    qsizetype reports = 0;
    bool listedWhileReading = true;
    const auto holdReading = [&] {
        ++reports;
        const QDeadlineTimer patience(30000);
        while (server.log().count("REPORT") < reports && !patience.hasExpired())
            QThread::msleep(20);
        listedWhileReading = listedWhileReading && server.log().count("REPORT") >= reports;
    };
    // The first sync, and one with nothing changed that lists the changes since its token.
    const SyncOutcome first = syncInProcess({ server.book().toString(), "--user", "alice" }, env,
        networkWiring().transport, nullptr, holdReading);
    QCOMPARE(first.status, 0);
    const SyncOutcome again
        = syncInProcess({}, env, networkWiring().transport, nullptr, holdReading);
    QCOMPARE(again.out,
        QByteArray(
            "0 pulled, 0 pushed, 0 merged, 0 deleted here, 0 deleted there, 0 left alone\n"));
    QCOMPARE(reports, 2);
    QVERIFY2(listedWhileReading, server.log());
}

QTEST_GUILESS_MAIN(SyncListingTest)
#include "sync_listing_test.moc"
