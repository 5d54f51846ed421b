#include "broken_dav.h"
#include "private_dav_server.h"
#include "working_folder.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <ctime>

// tovrin-cards sync against servers that break: the tests' own, which answers each broken case
// on purpose, and Radicale where a real server does the same.
namespace {

const QByteArray AdaCard = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:abc-1\r\nN:Lovelace;Ada;;;\r\n"
                           "FN:Ada Lovelace\r\nTEL;TYPE=cell:+44 1\r\nNOTE:first note\r\n"
                           "END:VCARD\r\n";
const QByteArray BobCard = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:bob-1\r\nN:Builder;Bob;;;\r\n"
                           "FN:Bob Builder\r\nEND:VCARD\r\n";
const QStringList AdaFields
    = { "Ada", "Lovelace", "", "", "", "", "", "+44 1", "", "", "first note" };
const QStringList BobFields = { "Bob", "Builder", "", "", "", "", "", "", "", "", "" };

// The program under test: this build's, or another build's named by TOVRIN_CARDS_UNDER_TEST (to
// see a test fail on a build without its fix).
QString program() { return qEnvironmentVariable("TOVRIN_CARDS_UNDER_TEST", TOVRIN_CARDS); }

QByteArray entryBytes(const QStringList &fields) { return (fields.join("\r\n") + "\r\n").toUtf8(); }

struct Run
{
    int status = -1; // -1: killed, or no end within the test's patience
    QByteArray out;
    QByteArray err;
    QByteArrayList lines() const { return out.trimmed().split('\n'); }
};

// Every If-Match the server got is one entity-tag and nothing more, and no header came that the
// server chose (RFC 7232 section 2.3: [W/]"etagc*", etagc = %x21 / %x23-7E / obs-text).
bool onlyEntityTags(const QByteArray &log)
{
    static const QRegularExpression entityTag(
        QStringLiteral("^(W/)?\"[\\x{21}\\x{23}-\\x{7E}\\x{80}-\\x{FF}]*\"$"));
    for (const QByteArray &line : log.split('\n')) {
        if (line.startsWith("  X-Injected"))
            return false;
        if (line.startsWith("  If-Match: ")
            && !entityTag.match(QString::fromLatin1(line.sliced(12))).hasMatch())
            return false;
    }
    return true;
}

// A book larger than one multiget: the tests' server makes its cards up (broken_dav.py's
// --generated), card N named GenNNNNNN-Ann.
constexpr int GeneratedCards = 1100; // three multigets of 500
QString generatedName(int number)
{
    return QStringLiteral("Gen%1-Ann").arg(number, 6, 10, QChar(u'0'));
}
QStringList generatedFields(int number)
{
    const QString digits = QStringLiteral("%1").arg(number, 6, 10, QChar(u'0'));
    return { "Ann", "Gen" + digits, "", "", "", "", "", "+1 555 " + digits, "", "", "" };
}
// The master list of the cards from `from` to before `to`.
QByteArray generatedList(int from, int to)
{
    QByteArray list;
    for (int number = from; number < to; ++number)
        list += generatedName(number).toUtf8() + "\r\n";
    return list;
}
QByteArrayList pulledLines(int from, int to)
{
    QByteArrayList lines;
    for (int number = from; number < to; ++number)
        lines.append("pulled " + generatedName(number).toUtf8());
    return lines;
}

// Waits until the files' clock is in a later second: a file written before then has settled.
void waitForTheNextSecond()
{
    timespec start, now;
    clock_gettime(CLOCK_REALTIME_COARSE, &start);
    do {
        QThread::msleep(20);
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
    } while (now.tv_sec == start.tv_sec);
}

// The status of a PUT of `card` at `url` as alice, as another device would make it.
int put(const QUrl &url, const QByteArray &card)
{
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setRawHeader("Authorization",
        "Basic " + QByteArray("alice:").append(PrivateDavServer::Password).toBase64());
    request.setRawHeader("Content-Type", "text/vcard");
    QNetworkReply *reply = network.put(request, card);
    QEventLoop wait;
    QObject::connect(reply, &QNetworkReply::finished, &wait, &QEventLoop::quit);
    wait.exec();
    reply->deleteLater();
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

} // namespace

class SyncServersTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void killedFirstSyncKeepsItsBook();
    void firstSyncStoppedBetweenBatches_data();
    void firstSyncStoppedBetweenBatches();
    void cardsOfOneNameInDifferentBatches();
    void cardNotFetchedIsAFailure_data();
    void cardNotFetchedIsAFailure();
    void listingWhoseCardsNeverCame();
    void deletionMeetsAnEdit();
    void etagWithALineBreak_data();
    void etagWithALineBreak();
    void answerThatNeverComesRight_data();
    void answerThatNeverComesRight();
    void largeCard();
    void redirectFromHttpsToHttp();
    void hrefOfAnotherHost();
    void noSyncCollectionReport();

private:
    QProcessEnvironment environment() const;
    Run sync(const QStringList &args, int patienceMs = 120000);
    // Data with the given entries, named in the master list.
    static void here(const QList<QStringList> &entries);

    QTemporaryDir m_home;
};

void SyncServersTest::initTestCase() { qputenv("LANGUAGE", "C"); }

void SyncServersTest::init()
{
    QDir(m_home.path()).removeRecursively();
    QDir().mkpath(m_home.path());
}

QProcessEnvironment SyncServersTest::environment() const
{
    return PrivateDavServer::commandEnvironment(m_home.path());
}

Run SyncServersTest::sync(const QStringList &args, int patienceMs)
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(program(), QStringList { "sync" } + args);
    Run run;
    const bool ended = process.waitForFinished(patienceMs);
    if (!ended)
        process.kill();
    process.waitForFinished();
    if (ended && process.exitStatus() == QProcess::NormalExit)
        run.status = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

void SyncServersTest::here(const QList<QStringList> &entries)
{
    QByteArray list;
    for (const QStringList &fields : entries) {
        const QByteArray name = (fields[1] + u'-' + fields[0]).toUtf8();
        WorkingFolder::write("Data/" + name + ".dat", entryBytes(fields));
        list += name + "\r\n";
    }
    WorkingFolder::write("Data/masterlist.tvx", list);
}

// Killed while its first sync waits for the server, it still knows where it was going: a bare
// sync goes to the same book with the same login.
void SyncServersTest::killedFirstSyncKeepsItsBook()
{
    BrokenDav server({ { "ada.vcf", AdaCard } }, { { "silent:REPORT" }, true });
    if (!server.skipReason().isEmpty())
        QSKIP(qPrintable(server.skipReason()));
    WorkingFolder folder;
    here({});
    QProcess first;
    first.setProcessEnvironment(environment());
    first.start(program(), { "sync", server.book().toString(), "--user", "alice" });
    QVERIFY(first.waitForStarted());
    const QDeadlineTimer patience(60000);
    while (!server.log().contains("REPORT") && !patience.hasExpired())
        QTest::qWait(50);
    QVERIFY2(server.log().contains("REPORT"), server.log());
    first.kill();
    first.waitForFinished();

    const Run bare = sync({});
    QCOMPARE(bare.err, QByteArray());
    QCOMPARE(bare.lines(),
        QByteArrayList({ "pulled Lovelace-Ada",
            "1 pulled, 0 pushed, 0 merged, 0 deleted here, 0 deleted there, 0 left alone" }));
    QCOMPARE(bare.status, 0);
}

void SyncServersTest::firstSyncStoppedBetweenBatches_data()
{
    QTest::addColumn<bool>("killed");
    QTest::newRow("killed") << true;
    QTest::newRow("the server stops answering") << false;
}

// A first sync into an empty Data writes the entries of each multiget's cards as they come.
// Stopped while the third is on its way, killed or by its deadline, it leaves the first two's
// entries, listed (and said, when it ends by itself); the next sync takes them for the cards they
// came from, and pulls only the rest: nothing doubled, nothing lost.
void SyncServersTest::firstSyncStoppedBetweenBatches()
{
    QFETCH(bool, killed);
    BrokenDav server({}, { { "multiget-silent:gen001050.vcf" }, true, GeneratedCards });
    if (!server.skipReason().isEmpty())
        QSKIP(qPrintable(server.skipReason()));
    WorkingFolder folder;
    here({});
    const QByteArray twoBatches = generatedList(0, 1000);
    if (killed) {
        QProcess first;
        first.setProcessEnvironment(environment());
        first.start(program(), { "sync", server.book().toString(), "--user", "alice" });
        QVERIFY(first.waitForStarted());
        const QDeadlineTimer patience(60000);
        while (WorkingFolder::read("Data/masterlist.tvx") != twoBatches && !patience.hasExpired())
            QTest::qWait(50);
        first.kill();
        first.waitForFinished();
    } else {
        const Run first = sync({ server.book().toString(), "--user", "alice", "--timeout", "2" });
        QCOMPARE(first.status, 1);
        QCOMPARE(first.lines(), pulledLines(0, 1000));
        QVERIFY2(first.err.contains("REPORT"), first.err);
    }
    QVERIFY2(WorkingFolder::read("Data/masterlist.tvx") == twoBatches,
        "the entries of the first two multigets were not listed while the third waited");
    QCOMPARE(WorkingFolder::read("Data/Gen000999-Ann.dat"), entryBytes(generatedFields(999)));

    const Run rerun = sync({});
    QCOMPARE(rerun.lines(),
        pulledLines(1000, GeneratedCards)
            << "100 pulled, 0 pushed, 0 merged, 0 deleted here, 0 deleted there, 0 left alone");
    QCOMPARE(rerun.status, 0);
    QCOMPARE(WorkingFolder::read("Data/masterlist.tvx"), generatedList(0, GeneratedCards));
    QCOMPARE(QDir("Data").entryList({ "*.dat" }, QDir::Files).size(), GeneratedCards);
    QCOMPARE(WorkingFolder::read("Data/Gen000007-Ann.dat"), entryBytes(generatedFields(7)));
    QCOMPARE(WorkingFolder::read("Data/Gen001099-Ann.dat"), entryBytes(generatedFields(1099)));
    QVERIFY2(!server.log().contains("\nPUT ") && !server.log().contains("\nDELETE "),
        server.log().right(2000));
    QCOMPARE(sync({}).lines().back(),
        QByteArray("0 pulled, 0 pushed, 0 merged, 0 deleted here, 0 deleted there, 0 left alone"));
}

// Two cards of one name, in the first and the last multiget of a first sync: the first one's
// entry, written and listed with its batch, is taken back out when the second comes, and both are
// left alone in the order of their hrefs, as two cards of one name in one batch are.
void SyncServersTest::cardsOfOneNameInDifferentBatches()
{
    const auto twin = [](const QByteArray &uid) {
        return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid
            + "\r\nN:Twin;Ann;;;\r\nFN:Ann Twin\r\nEND:VCARD\r\n";
    };
    BrokenDav server({ { "a-twin.vcf", twin("twin-1") }, { "zz-twin.vcf", twin("twin-2") } },
        { {}, false, GeneratedCards });
    if (!server.skipReason().isEmpty())
        QSKIP(qPrintable(server.skipReason()));
    WorkingFolder folder;
    here({});
    const QByteArray alone = "left alone Twin-Ann: another card on the server has the same name";
    const Run first = sync({ server.book().toString(), "--user", "alice" });
    const QByteArrayList lines = QByteArrayList { alone } + pulledLines(0, GeneratedCards)
        + QByteArrayList({ alone,
            "1100 pulled, 0 pushed, 0 merged, 0 deleted here, 0 deleted there, 2 left alone" });
    QCOMPARE(first.lines(), lines);
    QCOMPARE(first.status, 0);
    QCOMPARE(WorkingFolder::read("Data/masterlist.tvx"), generatedList(0, GeneratedCards));
    QVERIFY(!QFile::exists("Data/Twin-Ann.dat"));

    // The token moved past them: a card left alone is no failure. The state holds what the cards
    // pulled were: an edit here is a patch of its card under its ETag, a deletion here its
    // deletion there.
    QStringList edited = generatedFields(5);
    edited[7] = "+1 555 0123456"; // the phone
    WorkingFolder::write("Data/Gen000005-Ann.dat", entryBytes(edited));
    WorkingFolder::write("Data/masterlist.tvx", generatedList(0, 1099));
    QFile::remove("Data/Gen001099-Ann.dat");
    const Run second = sync({});
    QCOMPARE(second.lines(),
        QByteArrayList({ "pushed Gen000005-Ann", "deleted there Gen001099-Ann",
            "0 pulled, 1 pushed, 0 merged, 0 deleted here, 1 deleted there, 0 left alone" }));
    QCOMPARE(second.status, 0);
    QVERIFY2(server.cards().value("gen000005.vcf").contains("\nTEL:+1 555 0123456"),
        server.cards().value("gen000005.vcf"));
    QVERIFY2(
        server.log().contains("DELETE /alice/contacts/gen001099.vcf"), server.log().right(500));
}

void SyncServersTest::cardNotFetchedIsAFailure_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QByteArray>("why");
    QTest::newRow("answered 500") << "multiget-500:ada.vcf" << QByteArray("500");
    QTest::newRow("left out") << "multiget-omit:ada.vcf"
                              << QByteArray("not in the server's answer");
}

// A card the multiget does not give fails, and the sync token stays before it: the next sync
// asks for it again and pulls it.
void SyncServersTest::cardNotFetchedIsAFailure()
{
    QFETCH(QString, fault);
    QFETCH(QByteArray, why);
    BrokenDav server({ { "ada.vcf", AdaCard }, { "bob.vcf", BobCard } }, { { fault }, true });
    if (!server.skipReason().isEmpty())
        QSKIP(qPrintable(server.skipReason()));
    WorkingFolder folder;
    here({});
    const Run first = sync({ server.book().toString(), "--user", "alice" });
    QCOMPARE(first.lines().size(), 3);
    QCOMPARE(first.lines()[0], QByteArray("pulled Builder-Bob"));
    QVERIFY2(first.lines()[1].startsWith("failed /alice/contacts/ada.vcf: "), first.out);
    QVERIFY2(first.lines()[1].contains(why), first.out);
    QCOMPARE(first.lines()[2],
        QByteArray("1 pulled, 0 pushed, 0 merged, 0 deleted here, 0 deleted there, 0 left alone, "
                   "1 failed"));
    QCOMPARE(first.status, 1);
    QCOMPARE(WorkingFolder::read("Data/masterlist.tvx"), QByteArray("Builder-Bob\r\n"));

    const Run second = sync({});
    QCOMPARE(second.lines(),
        QByteArrayList({ "pulled Lovelace-Ada",
            "1 pulled, 0 pushed, 0 merged, 0 deleted here, 0 deleted there, 0 left alone" }));
    QCOMPARE(second.status, 0);
    QCOMPARE(WorkingFolder::read("Data/Lovelace-Ada.dat"), entryBytes(AdaFields));
    QCOMPARE(
        WorkingFolder::read("Data/masterlist.tvx"), QByteArray("Builder-Bob\r\nLovelace-Ada\r\n"));
}

// A long listing whose cards never come is no success, and nothing of it is taken for a deletion.
void SyncServersTest::listingWhoseCardsNeverCame()
{
    BrokenDav server({}, { { "multiget-omit:*" }, false, 3000 });
    if (!server.skipReason().isEmpty())
        QSKIP(qPrintable(server.skipReason()));
    WorkingFolder folder;
    here({ BobFields });
    const Run run = sync({ server.book().toString(), "--user", "alice" });
    QCOMPARE(run.status, 1);
    QVERIFY2(run.lines().back().endsWith(", 3000 failed"), run.lines().back());
    QCOMPARE(WorkingFolder::read("Data/masterlist.tvx"), QByteArray("Builder-Bob\r\n"));
}

// The phone edited the card after the last sync, and it is deleted here: the DELETE meets a newer
// card (412), and the edit comes back here in the same sync.
void SyncServersTest::deletionMeetsAnEdit()
{
    BrokenDav server(
        { { "ada.vcf", AdaCard }, { "bob.vcf", BobCard } }, { { "delete-edited:ada.vcf" }, true });
    if (!server.skipReason().isEmpty())
        QSKIP(qPrintable(server.skipReason()));
    WorkingFolder folder;
    here({});
    QCOMPARE(sync({ server.book().toString(), "--user", "alice" }).status, 0);
    here({ BobFields });
    QFile::remove("Data/Lovelace-Ada.dat");
    const Run run = sync({});
    QCOMPARE(run.lines(),
        QByteArrayList({ "pulled Lovelace-Ada",
            "1 pulled, 0 pushed, 0 merged, 0 deleted here, 0 deleted there, 0 left alone" }));
    QCOMPARE(run.status, 0);
    QStringList edited = AdaFields;
    edited[10] = "edited on the phone";
    QCOMPARE(WorkingFolder::read("Data/Lovelace-Ada.dat"), entryBytes(edited));
    QCOMPARE(
        WorkingFolder::read("Data/masterlist.tvx"), QByteArray("Builder-Bob\r\nLovelace-Ada\r\n"));
    QVERIFY(server.cards().value("ada.vcf").contains("NOTE:edited on the phone"));
    // In step: nothing more to do.
    QCOMPARE(sync({}).lines().back(),
        QByteArray("0 pulled, 0 pushed, 0 merged, 0 deleted here, 0 deleted there, 0 left alone"));
}

void SyncServersTest::etagWithALineBreak_data()
{
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<int>("firstStatus");
    QTest::addColumn<int>("secondStatus");
    QTest::newRow("in the XML") << QStringList { "etag-crlf-xml:ada.vcf" } << 1 << 1;
    // The first write meets a newer card: the card is fetched again, with the header's ETag.
    QTest::newRow("in a header") << QStringList { "etag-crlf-header", "put-edited:ada.vcf" } << 1
                                 << 0;
}

// An ETag that is no entity-tag never goes back to the server in If-Match, where its line break
// would start a header of the server's choosing; a card listed with one is refused by name.
void SyncServersTest::etagWithALineBreak()
{
    QFETCH(QStringList, faults);
    QFETCH(int, firstStatus);
    QFETCH(int, secondStatus);
    BrokenDav server({ { "ada.vcf", AdaCard } }, { faults });
    if (!server.skipReason().isEmpty())
        QSKIP(qPrintable(server.skipReason()));
    WorkingFolder folder;
    // Ada here with a city: the sync merges and writes the server's card under If-Match; Bob is
    // new, written under If-None-Match, then edited and written again.
    QStringList ada = AdaFields;
    ada[4] = "London";
    here({ ada, BobFields });
    const Run first = sync({ server.book().toString(), "--user", "alice" });
    here({ ada, { "Bob", "Builder", "", "", "Leeds", "", "", "", "", "", "" } });
    const Run second = sync({});
    QVERIFY2(onlyEntityTags(server.log()), server.log());
    QCOMPARE(first.status, firstStatus);
    QVERIFY2(first.out.contains(firstStatus == 0 ? "" : "ETag"), first.out);
    QCOMPARE(second.status, secondStatus);
    QVERIFY(!server.cards().value("ada.vcf").contains("X-Injected"));
}

void SyncServersTest::answerThatNeverComesRight_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("message");
    const QByteArray late = "no complete answer within 2 seconds";
    QTest::newRow("trickles its answer") << "trickle:REPORT" << QByteArray("REPORT") << late;
    QTest::newRow("never answers the listing") << "silent:REPORT" << QByteArray("REPORT") << late;
    QTest::newRow("never answers at all") << "silent:PROPFIND" << QByteArray("PROPFIND") << late;
    QTest::newRow("redirect loop") << "redirect-loop" << QByteArray("PROPFIND")
                                   << QByteArray("the server's redirects go round in a loop");
    QTest::newRow("compressed answer cut off")
        << "gzip-bomb" << QByteArray("REPORT")
        << QByteArray("the compressed answer unpacks to more than Qt allows");
}

// A server that trickles bytes or never answers ends the sync after --timeout (the test only
// waits long enough to see that it ends); one whose redirects go round, or whose compressed answer
// Qt cuts off, ends it too. Each says what happened to which request.
void SyncServersTest::answerThatNeverComesRight()
{
    QFETCH(QString, fault);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, message);
    BrokenDav server({ { "ada.vcf", AdaCard } }, { { fault } });
    if (!server.skipReason().isEmpty())
        QSKIP(qPrintable(server.skipReason()));
    WorkingFolder folder;
    here({});
    const Run run = sync({ server.book().toString(), "--user", "alice", "--timeout", "2" }, 60000);
    QCOMPARE(run.status, 1);
    QVERIFY2(run.err.contains(request + ' ' + server.book().toString().toUtf8() + ": " + message),
        run.err);
    QCOMPARE(WorkingFolder::read("Data/masterlist.tvx"), QByteArray());
}

// A card of many megabytes (a photo) is pulled, and an edit here patches it with the photo kept.
void SyncServersTest::largeCard()
{
    constexpr qint64 PhotoBytes = 16 << 20;
    BrokenDav server({}, { {}, false, 1, PhotoBytes });
    if (!server.skipReason().isEmpty())
        QSKIP(qPrintable(server.skipReason()));
    WorkingFolder folder;
    here({});
    QCOMPARE(sync({ server.book().toString(), "--user", "alice" }).lines().front(),
        QByteArray("pulled Gen000000-Ann"));
    const QStringList pulled
        = { "Ann", "Gen000000", "", "", "", "", "", "+1 555 000000", "", "", "" };
    QCOMPARE(WorkingFolder::read("Data/Gen000000-Ann.dat"), entryBytes(pulled));
    QStringList edited = pulled;
    edited[4] = "Leeds";
    here({ edited });
    const Run push = sync({});
    QCOMPARE(push.lines().front(), QByteArray("pushed Gen000000-Ann"));
    QCOMPARE(push.status, 0);
    const QByteArray card = server.cards().value("gen000000.vcf");
    QVERIFY(card.contains("ADR:;;;Leeds;;;\r\n"));
    const qsizetype photo = card.indexOf("PHOTO;ENCODING=b;TYPE=JPEG:");
    QVERIFY(photo >= 0);
    QVERIFY2(card.size() > PhotoBytes, QByteArray::number(card.size()));
}

// A redirect from https to plain http is not followed, and the message says so: the password
// would go in the clear.
void SyncServersTest::redirectFromHttpsToHttp()
{
    BrokenDav plain({ { "ada.vcf", AdaCard } }, {});
    if (!plain.skipReason().isEmpty())
        QSKIP(qPrintable(plain.skipReason()));
    BrokenDav server(
        {}, { { QStringLiteral("redirect-to-http:%1").arg(plain.port()) }, false, 0, 0, true });
    if (!server.skipReason().isEmpty())
        QSKIP(qPrintable(server.skipReason()));
    WorkingFolder folder;
    here({});
    const Run run
        = sync({ server.book().toString(), "--user", "alice", "--ca-file", server.caFile() });
    QCOMPARE(run.status, 1);
    QVERIFY2(run.err.contains(
                 "refused the server's redirect from https to " + plain.book().toString().toUtf8()),
        run.err);
    QCOMPARE(plain.log(), QByteArray());
}

// An absolute href to another host is no card of this book: reported, never fetched here under
// its path.
void SyncServersTest::hrefOfAnotherHost()
{
    BrokenDav server({ { "ada.vcf", AdaCard } }, { { "foreign-href" } });
    if (!server.skipReason().isEmpty())
        QSKIP(qPrintable(server.skipReason()));
    WorkingFolder folder;
    here({});
    const Run run = sync({ server.book().toString(), "--user", "alice" });
    QCOMPARE(run.lines(),
        QByteArrayList({ "pulled Lovelace-Ada",
            "1 pulled, 0 pushed, 0 merged, 0 deleted here, 0 deleted there, 0 left alone" }));
    QCOMPARE(run.status, 0);
    QVERIFY2(run.err.contains("ignored http://other.example:8080/alice/contacts/elsewhere.vcf: "
                              "not in the address book"),
        run.err);
    QVERIFY2(!server.log().contains("elsewhere"), server.log());
}

// A book whose supported-report-set lacks sync-collection is listed by PROPFIND at once, in the
// first sync and in every later one.
void SyncServersTest::noSyncCollectionReport()
{
    BrokenDav server({ { "ada.vcf", AdaCard } }, { { "no-sync-report" } });
    if (!server.skipReason().isEmpty())
        QSKIP(qPrintable(server.skipReason()));
    WorkingFolder folder;
    here({ BobFields });
    const Run first = sync({ server.book().toString(), "--user", "alice" });
    QCOMPARE(first.lines(),
        QByteArrayList({ "pulled Lovelace-Ada", "pushed Builder-Bob",
            "1 pulled, 1 pushed, 0 merged, 0 deleted here, 0 deleted there, 0 left alone" }));
    // Once the entry files have settled, a contact in step on both sides is kept out of the
    // plan by the whole listing too: one whose card changed there is not.
    waitForTheNextSecond();
    const Run second = sync({});
    QCOMPARE(second.lines().back(),
        QByteArray("0 pulled, 0 pushed, 0 merged, 0 deleted here, 0 deleted there, 0 left alone"));
    const QByteArray edited = QByteArray(AdaCard).replace("first note", "second note");
    QCOMPARE(put(server.book().resolved(QUrl("ada.vcf")), edited), 204);
    const Run third = sync({});
    QCOMPARE(third.lines(),
        QByteArrayList({ "pulled Lovelace-Ada",
            "1 pulled, 0 pushed, 0 merged, 0 deleted here, 0 deleted there, 0 left alone" }));
    QCOMPARE(WorkingFolder::read("Data/Lovelace-Ada.dat"),
        entryBytes(QStringList(AdaFields).replaceInStrings("first note", "second note")));
    QVERIFY2(!server.log().contains("sync-collection"), server.log());
}

QTEST_GUILESS_MAIN(SyncServersTest)
#include "sync_servers_test.moc"
