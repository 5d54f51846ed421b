#include "byte_text.h"
#include "entry_file.h"
#include "error_of.h"
#include "master_list.h"
#include "working_folder.h"

#include <QRandomGenerator>
#include <QtTest>
#include <sys/stat.h>

namespace {

const QLocale English("en_US");
const QString SavePath = QStringLiteral(".\\Data\\masterlist.tvx");

} // namespace

class MasterListTest : public QObject
{
    Q_OBJECT
private slots:
    void loadsSortedWithoutDuplicates_data();
    void loadsSortedWithoutDuplicates();
    void loadKeepsTheListWhenTheFileIsMissing();
    void fastLoadEqualsAddingOneByOne_data();
    void fastLoadEqualsAddingOneByOne();
    void addsFindsAndRemoves();
    void comparesInTheCLocaleIgnoringCase();
    void savesCrLfLinesAndZeroBytes();
    void saveFailuresKeepTheOldFile();
    void keepsSingleByteCodePageBytes();
    void reloadReadsWhatChangedAfterTheSave();
};

void MasterListTest::loadsSortedWithoutDuplicates_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("order and duplicates")
        << QByteArray("Smith-John\r\nadams-jane\r\nSmith-John\r\n")
        << QStringList { "adams-jane", "Smith-John" };
    QTest::newRow("first spelling stays")
        << QByteArray("smith-john\r\nSmith-John\r\nSMITH-JOHN\r\n") << QStringList { "smith-john" };
    QTest::newRow("blank lines give one empty name")
        << QByteArray("b\r\n\r\na\r\n\r\n\n") << QStringList { "", "a", "b" };
    QTest::newRow("zero bytes") << QByteArray() << QStringList {};
    QTest::newRow("last line without break") << QByteArray("b\r\na") << QStringList { "a", "b" };
    QTest::newRow("mixed case") << QByteArray("bob\r\nAlice\r\nCarol\r\n")
                                << QStringList { "Alice", "bob", "Carol" };
    QTest::newRow("accents where the locale puts them")
        << QByteArray("Zoe\r\n\xC3\x89mile\r\nemma\r\nEve\r\nEmile\r\n")
        << QStringList { "Emile", QString::fromUtf8("Émile"), "emma", "Eve", "Zoe" };
    // The collation ignores a soft hyphen: a line of one has the empty line's sort key, yet the
    // comparison that add and indexOf use tells the two apart, and so must the load.
    QTest::newRow("empty and ignorable lines")
        << QByteArray("\r\n\xC2\xAD\r\n\r\n") << QStringList { "", QString(QChar(0xAD)) };
    QTest::newRow("hyphenated names") << QByteArray("Smith-Jones-Ann\r\nSmith-Ann\r\n")
                                      << QStringList { "Smith-Ann", "Smith-Jones-Ann" };
}

void MasterListTest::loadsSortedWithoutDuplicates()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, names);
    WorkingFolder folder;
    WorkingFolder::write("Data/masterlist.tvx", file);
    MasterList list(English);
    list.load(".\\data\\masterlist.tvx");
    QCOMPARE(list.names(), names);
    for (const QString &name : names)
        QCOMPARE(list.indexOf(name), names.indexOf(name));
}

void MasterListTest::loadKeepsTheListWhenTheFileIsMissing()
{
    WorkingFolder folder;
    MasterList list(English);
    list.add("Smith-John");
    QCOMPARE(errorOf([&] { list.load(".\\data\\masterlist.tvx"); }),
        QString("Cannot open file .\\data\\masterlist.tvx"));
    QCOMPARE(list.names(), QStringList { "Smith-John" });
}

void MasterListTest::fastLoadEqualsAddingOneByOne_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<int>("lines");
    QTest::newRow("en_US") << English << 2000;
    QTest::newRow("C") << QLocale::c() << 2000;
    QTest::newRow("de_DE") << QLocale("de_DE") << 2000;
    // Long enough for the load to sort in slices on several threads.
    QTest::newRow("en_US, long") << English << 60000;
    QTest::newRow("sv_SE, long") << QLocale("sv_SE") << 60000;
}

void MasterListTest::fastLoadEqualsAddingOneByOne()
{
    QFETCH(QLocale, locale);
    QFETCH(int, lines);
    WorkingFolder folder;
    QRandomGenerator random(20261222);
    const QStringList parts = { "smith", "Smith", "SMITH", "m\xC3\xBCller", "M\xC3\xBCller",
        "Muller", "\xC3\xA9mile", "Emile", "o'brien", "van-dyke", "Zo\xC3\xAB", "\xC3\xA5sa",
        "aasa", "" };
    QStringList shuffled;
    for (int i = 0; i < lines; ++i) {
        const QString last = parts[random.bounded(parts.size())];
        const QString first = parts[random.bounded(parts.size())];
        shuffled.append(last + '-' + first + QString::number(random.bounded(lines / 50)));
    }
    WorkingFolder::write("Data/masterlist.tvx", shuffled.join("\r\n").toUtf8());

    MasterList loaded(locale);
    loaded.load(".\\Data\\masterlist.tvx");
    MasterList added(locale);
    for (const QString &line : shuffled)
        added.add(line);
    QCOMPARE(loaded.names(), added.names());
    QVERIFY(loaded.names().size() < shuffled.size());
}

void MasterListTest::addsFindsAndRemoves()
{
    MasterList list(English);
    list.add("Smith-John");
    list.add("smith-john");
    list.add("adams-jane");
    list.add("Baker-Bob");
    QCOMPARE(list.names(), (QStringList { "adams-jane", "Baker-Bob", "Smith-John" }));
    QCOMPARE(list.indexOf("SMITH-JOHN"), 2);
    QCOMPARE(list.indexOf("Adams-Jane"), 0);
    QCOMPARE(list.indexOf("Nobody-Here"), -1);
    QCOMPARE(list.indexOf(""), -1);

    QCOMPARE(errorOf([&] { list.removeAt(-1); }), QString("List index out of bounds (-1)"));
    QCOMPARE(errorOf([&] { list.removeAt(3); }), QString("List index out of bounds (3)"));
    QCOMPARE(list.names().size(), 3);
    list.removeAt(1);
    QCOMPARE(list.names(), (QStringList { "adams-jane", "Smith-John" }));
}

void MasterListTest::comparesInTheCLocaleIgnoringCase()
{
    MasterList list(QLocale::c());
    for (const char *name : { "smith-john", "Baker-Bob", "Smith-John", "adams-jane", "Zed-Zoe" })
        list.add(name);
    QCOMPARE(list.names(), (QStringList { "adams-jane", "Baker-Bob", "smith-john", "Zed-Zoe" }));
    QCOMPARE(list.indexOf("SMITH-JOHN"), 2);
}

void MasterListTest::savesCrLfLinesAndZeroBytes()
{
    WorkingFolder folder;
    MasterList list(English);
    list.save(SavePath);
    QCOMPARE(WorkingFolder::read("Data/masterlist.tvx"), QByteArray());
    QCOMPARE(folder.listing(), (QList<QByteArray> { "Data", "Data/masterlist.tvx" }));
    list.add("Smith-John");
    list.add("");
    list.add("adams-jane");
    list.save(SavePath);
    QCOMPARE(
        WorkingFolder::read("Data/masterlist.tvx"), QByteArray("\r\nadams-jane\r\nSmith-John\r\n"));
}

void MasterListTest::saveFailuresKeepTheOldFile()
{
    WorkingFolder folder;
    const QByteArray old = "adams-jane\r\n";
    WorkingFolder::write("Data/masterlist.tvx", old);
    MasterList list(English);
    for (int i = 0; i < 1000; ++i)
        list.add(QStringLiteral("Name-%1").arg(i));

    QCOMPARE(
        errorWithFileSizeLimit(4096, [&] { list.save(SavePath); }), QString("Stream write error"));
    QCOMPARE(WorkingFolder::read("Data/masterlist.tvx"), old);

    ::chmod("Data/masterlist.tvx", 0444);
    QCOMPARE(errorOf([&] { list.save(SavePath); }),
        QString("Cannot create file .\\Data\\masterlist.tvx"));
    QCOMPARE(WorkingFolder::read("Data/masterlist.tvx"), old);
    QCOMPARE(folder.listing(), (QList<QByteArray> { "Data", "Data/masterlist.tvx" }));

    WorkingFolder missing(false);
    QCOMPARE(errorOf([&] { list.save(SavePath); }),
        QString("Cannot create file .\\Data\\masterlist.tvx"));
    QCOMPARE(missing.listing(), QList<QByteArray>());
}

void MasterListTest::keepsSingleByteCodePageBytes()
{
    WorkingFolder folder;
    const QByteArray file = "Adams-Jane\r\nM\xFCller-Hans\r\n";
    WorkingFolder::write("Data/masterlist.tvx", file);
    WorkingFolder::write(
        "Data/M\xFCller-Hans.dat", "Hans\r\nM\xFCller\r\n" + QByteArray("\r\n").repeated(9));
    MasterList list(English);
    list.load(".\\data\\masterlist.tvx");
    QCOMPARE(list.names().size(), 2);
    QCOMPARE(list.indexOf(textFromBytes("M\xFCller-Hans")), 1);
    QCOMPARE(readEntry(list.names()[1])[EntryField::LastName], textFromBytes("M\xFCller"));
    list.save(SavePath);
    QCOMPARE(WorkingFolder::read("Data/masterlist.tvx"), file);
}

void MasterListTest::reloadReadsWhatChangedAfterTheSave()
{
    WorkingFolder folder;
    MasterList list(English);
    // A list just saved and loaded again, then changed behind its back, is read anew.
    for (int i = 0; i < 8000; ++i)
        list.add(QStringLiteral("Name-%1").arg(i, 4, 10, QLatin1Char('0')));
    list.save(SavePath);
    list.load(SavePath);
    QByteArray file = WorkingFolder::read("Data/masterlist.tvx");
    file.replace("Name-7999", "Name-799x");
    WorkingFolder::write("Data/masterlist.tvx", file);
    list.load(SavePath);
    QCOMPARE(list.names().last(), QString("Name-799x"));
    WorkingFolder::write("Data/masterlist.tvx", file + "Zed-Zoe");
    list.load(SavePath);
    QCOMPARE(list.names().size(), 8001);
    QCOMPARE(list.names().last(), QString("Zed-Zoe"));
}

QTEST_APPLESS_MAIN(MasterListTest)
#include "master_list_test.moc"
