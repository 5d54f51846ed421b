#include "watch_backoff.h"

#include <QtTest>

using Outcome = WatchBackoff::Outcome;
using Change = WatchBackoff::Change;
using std::chrono::minutes;
using std::chrono::seconds;

struct Step
{
    Outcome outcome;
    std::chrono::milliseconds wait;
    Change change;
};
Q_DECLARE_METATYPE(QList<Step>)

class WatchBackoffTest : public QObject
{
    Q_OBJECT
private slots:
    void waits_data();
    void waits();
};

void WatchBackoffTest::waits_data()
{
    QTest::addColumn<QList<Step>>("steps");
    const Change away = Change::WentAway, back = Change::CameBack, none = Change::None;
    QTest::newRow("away, doubling to 15 minutes, back") << QList<Step> { { Outcome::Unreachable,
                                                                             seconds(5), away },
        { Outcome::Unreachable, seconds(10), none }, { Outcome::ServerError, seconds(20), none },
        { Outcome::Unreachable, seconds(40), none }, { Outcome::Unreachable, seconds(80), none },
        { Outcome::Unreachable, seconds(160), none }, { Outcome::Unreachable, seconds(320), none },
        { Outcome::Unreachable, seconds(640), none }, { Outcome::Unreachable, minutes(15), none },
        { Outcome::Unreachable, minutes(15), none }, { Outcome::Reached, seconds(0), back },
        { Outcome::Reached, seconds(0), none }, { Outcome::ServerError, seconds(5), away } };
    QTest::newRow("a login refused three times waits 15 minutes")
        << QList<Step> { { Outcome::Refused, seconds(5), away },
               { Outcome::Refused, seconds(10), none }, { Outcome::Refused, minutes(15), none },
               { Outcome::Unreachable, minutes(15), none }, { Outcome::Refused, minutes(15), none },
               { Outcome::Reached, seconds(0), back }, { Outcome::Refused, seconds(5), away } };
    QTest::newRow("refusals count across other failures")
        << QList<Step> { { Outcome::Refused, seconds(5), away },
               { Outcome::Unreachable, seconds(10), none }, { Outcome::Refused, seconds(20), none },
               { Outcome::Refused, minutes(15), none } };
}

void WatchBackoffTest::waits()
{
    QFETCH(QList<Step>, steps);
    WatchBackoff backoff;
    QVERIFY(!backoff.failing());
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const Change change = backoff.note(steps[i].outcome);
        QVERIFY2(change == steps[i].change, qPrintable(QString::number(i)));
        QCOMPARE(backoff.wait().count(), steps[i].wait.count());
        QCOMPARE(backoff.failing(), steps[i].outcome != Outcome::Reached);
    }
}

QTEST_GUILESS_MAIN(WatchBackoffTest)
#include "watch_backoff_test.moc"
