// A merge of duplicates, then tovrin-cards sync with a private Radicale: the next sync sends the
// kept entry's change and removes the others' cards, as for any deletion here; an undo and a sync
// bring them back.

#include "card_uid.h"
#include "private_radicale.h"
#include "working_folder.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Run
{
    int status = -1;
    QByteArray out;
    QByteArray err;
};

QByteArray entryFile(const QList<QByteArray> &lines)
{
    QByteArray bytes;
    for (const QByteArray &line : lines)
        bytes += line + "\r\n";
    return bytes;
}

QString cardName(const QString &entry) { return cardUid(entry) + QStringLiteral(".vcf"); }

// The value of the card's property `name` (its first line, unfolded).
QByteArray cardProperty(QByteArray card, const QByteArray &name)
{
    card.replace("\r\n ", "").replace("\r\n\t", "");
    for (const QByteArray &line : card.split('\n')) {
        if (line.startsWith(name + ':'))
            return line.sliced(name.size() + 1).trimmed();
    }
    return QByteArray();
}

} // namespace

class DuplicatesSyncTest : public QObject
{
    Q_OBJECT
private slots:
    void mergeSyncUndoSync();

private:
    Run cards(const QStringList &args);
    QTemporaryDir m_home;
    QString m_book;
};

Run DuplicatesSyncTest::cards(const QStringList &args)
{
    QProcess process;
    process.setProcessEnvironment(PrivateRadicale::commandEnvironment(m_home.path()));
    process.start(TOVRIN_CARDS, args);
    if (!process.waitForFinished(120000))
        qFatal("tovrin-cards did not finish");
    return { process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError() };
}

void DuplicatesSyncTest::mergeSyncUndoSync()
{
    PrivateRadicale server;
    if (!server.skipReason().isEmpty())
        QSKIP(qPrintable(server.skipReason()));
    const WorkingFolder folder;
    WorkingFolder::write("Data/Smith-John.dat",
        entryFile({ "John", "Smith", "1 Elm St", "", "Boston", "MA", "02108", "555 0100", "",
            "john@example.org", "Met at the fair" }));
    WorkingFolder::write("Data/Smith-J..dat",
        entryFile({ "J.", "Smith", "", "", "", "", "", "", "", "JOHN@example.org", "Old CSV" }));
    WorkingFolder::write("Data/masterlist.tvx", "Smith-J.\r\nSmith-John\r\n");
    const Run first = cards({ "sync", server.book().toString(), "--user", "alice" });
    QCOMPARE(first.status, 0);
    QCOMPARE(server.cards().keys(), (QStringList { cardName("Smith-J."), cardName("Smith-John") }));

    QCOMPARE(cards({ "duplicates", "--merge" }).status, 0);
    const Run afterMerge = cards({ "sync" });
    QCOMPARE(afterMerge.status, 0);
    QVERIFY2(afterMerge.out.contains("pushed Smith-John\n"), afterMerge.out);
    QVERIFY2(afterMerge.out.contains("deleted there Smith-J.\n"), afterMerge.out);
    const QMap<QString, QByteArray> merged = server.cards();
    QCOMPARE(merged.keys(), QStringList { cardName("Smith-John") });
    QCOMPARE(cardProperty(merged.first(), "NOTE"),
        QByteArray("Met at the fair\\nFirst Name elsewhere: J.\\nOld CSV"));

    QCOMPARE(cards({ "duplicates", "--undo" }).status, 0);
    const Run afterUndo = cards({ "sync" });
    QCOMPARE(afterUndo.status, 0);
    QVERIFY2(afterUndo.out.contains("pushed Smith-John\n"), afterUndo.out);
    QVERIFY2(afterUndo.out.contains("pushed Smith-J.\n"), afterUndo.out);
    const QMap<QString, QByteArray> back = server.cards();
    QCOMPARE(back.keys(), (QStringList { cardName("Smith-J."), cardName("Smith-John") }));
    QCOMPARE(
        cardProperty(back.value(cardName("Smith-John")), "NOTE"), QByteArray("Met at the fair"));
    QCOMPARE(
        cardProperty(back.value(cardName("Smith-J.")), "EMAIL"), QByteArray("JOHN@example.org"));
}

QTEST_GUILESS_MAIN(DuplicatesSyncTest)
#include "duplicates_sync_test.moc"
