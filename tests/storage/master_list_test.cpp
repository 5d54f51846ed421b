#include "byte_text.h"
#include "entry_file.h"
#include "error_of.h"
#include "file_system.h"
#include "master_list.h"
#include "system_calls.h"
#include "working_folder.h"

#include <QRandomGenerator>
#include <QtTest>
#include <sys/stat.h>

namespace {

// The files as the program reaches them: one for the whole run, as the program has one.
FileSystem fileSystem;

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
    void sameContactIsTheSameFile_data();
    void sameContactIsTheSameFile();
    void reloadUnderAnotherLocaleKeepsEveryFile_data();
    void reloadUnderAnotherLocaleKeepsEveryFile();
    void addsFindsAndRemoves();
    void comparesInTheCLocaleIgnoringCase();
    void savesCrLfLinesAndZeroBytes();
    void saveFailuresKeepTheOldFile();
    void keepsSingleByteCodePageBytes();
    void reloadReadsWhatChangedAfterTheSave();
    void aLargeListSavesItsChangesDroppingEachReplacedFileOnce();
    void writesANewEntryOnlyForANewContact();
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
    QTest::newRow("byte-order mark")
        << QByteArray("\xEF\xBB\xBFSmith-John\r\nadams-jane\r\nsmith-john\r\n")
        << QStringList { "adams-jane", "Smith-John" };
    QTest::newRow("hyphenated names") << QByteArray("Smith-Jones-Ann\r\nSmith-Ann\r\n")
                                      << QStringList { "Smith-Ann", "Smith-Jones-Ann" };
}

void MasterListTest::loadsSortedWithoutDuplicates()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, names);
    WorkingFolder folder;
    WorkingFolder::write("Data/masterlist.tvx", file);
    MasterList list(fileSystem, English);
    list.load(".\\data\\masterlist.tvx");
    QCOMPARE(list.names(), names);
    for (const QString &name : names)
        QCOMPARE(list.indexOf(name), names.indexOf(name));
}

void MasterListTest::loadKeepsTheListWhenTheFileIsMissing()
{
    WorkingFolder folder;
    MasterList list(fileSystem, English);
    list.add("Smith-John");
    QCOMPARE(errorOf([&] { list.load(".\\data\\masterlist.tvx"); }),
        QString("Cannot open file .\\data\\masterlist.tvx"));
    QCOMPARE(list.names(), QStringList { "Smith-John" });
}

void MasterListTest::fastLoadEqualsAddingOneByOne_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("oddBytes");
    // The rows of 20,000 lines and more, but the C locale's, sort on several threads: the load
    // sorts on one below 16,384 names.
    QTest::newRow("en_US") << English << 2000 << false;
    QTest::newRow("C") << QLocale::c() << 2000 << false;
    QTest::newRow("de_DE") << QLocale("de_DE") << 2000 << false;
    // Long enough for the load to decode in slices on several threads.
    QTest::newRow("en_US, long") << English << 60000 << false;
    QTest::newRow("sv_SE, long") << QLocale("sv_SE") << 60000 << false;
    QTest::newRow("tr_TR") << QLocale("tr_TR") << 2000 << false;
    QTest::newRow("tr_TR, long") << QLocale("tr_TR") << 60000 << false;
    // A byte-order mark before the file and at the start of names, and bytes that are no UTF-8.
    QTest::newRow("en_US, odd bytes") << English << 20000 << true;
    QTest::newRow("C, odd bytes") << QLocale::c() << 20000 << true;
    QTest::newRow("tr_TR, odd bytes") << QLocale("tr_TR") << 20000 << true;
}

void MasterListTest::fastLoadEqualsAddingOneByOne()
{
    QFETCH(QLocale, locale);
    QFETCH(int, lines);
    QFETCH(bool, oddBytes);
    WorkingFolder folder;
    QRandomGenerator random(20261222);
    QByteArrayList parts = { "smith", "Smith", "SMITH", "m\xC3\xBCller", "M\xC3\xBCller", "Muller",
        "\xC3\xA9mile", "Emile", "o'brien", "van-dyke", "Zo\xC3\xAB", "\xC3\xA5sa", "aasa", "",
        "ISIK", "isik", "\xC4\xB0sik", "Is\xC4\xB1k",
        "Stra\xC3\x9F"
        "e",
        "STRASSE", "\xCE\xA3", "\xCF\x83", "\xCF\x82", "e\xCC\x81mile",
        "a\xC2\xA0"
        "b",
        "a b",
        "a\xE2\x80\x8B"
        "b",
        "\xEF\xBC\xA1"
        "b" };
    if (oddBytes) {
        // Windows-1252 letters, a lone lead byte, an encoded surrogate and U+FEFF itself.
        parts += { "M\xFCller", "m\xFCller", "\xE9mile", "\xC3", "\xED\xA0\x80",
            "\xEF\xBB\xBF"
            "smith",
            "\xEF\xBB\xBF" };
    }
    QByteArrayList file;
    QStringList shuffled;
    for (int i = 0; i < lines; ++i) {
        const QByteArray last = parts[random.bounded(parts.size())];
        const QByteArray first = parts[random.bounded(parts.size())];
        file.append(last + '-' + first + QByteArray::number(random.bounded(lines / 50)));
        shuffled.append(textFromBytes(file.last()));
    }
    WorkingFolder::write("Data/masterlist.tvx",
        (oddBytes ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + file.join("\r\n"));

    MasterList loaded(fileSystem, locale);
    loaded.load(".\\Data\\masterlist.tvx");
    MasterList added(fileSystem, locale);
    for (const QString &line : shuffled)
        added.add(line);
    QCOMPARE(loaded.names(), added.names());
    QVERIFY(loaded.names().size() < shuffled.size());
}

void MasterListTest::sameContactIsTheSameFile_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QStringList>("names");
    const QLocale turkish("tr_TR");
    const QString nfc = QString::fromUtf8("Jos\xC3\xA9-Ana");
    const QString nfd = QString::fromUtf8("Jose\xCC\x81-Ana");
    QTest::newRow("letter case") << English << QStringList { "Smith-John", "smith-john" }
                                 << QStringList { "Smith-John" };
    // Names the collation finds equal but that are different files follow in code unit order.
    QTest::newRow("composed and decomposed")
        << English << QStringList { nfc, nfd } << QStringList { nfd, nfc };
    QTest::newRow("no-break space")
        << English << QStringList { QString::fromUtf8("Ana\xC2\xA0Maria-X"), "Ana Maria-X" }
        << QStringList { "Ana Maria-X", QString::fromUtf8("Ana\xC2\xA0Maria-X") };
    QTest::newRow("zero-width space") << English
                                      << QStringList { QString::fromUtf8("An\xE2\x80\x8B"
                                                                         "a-X"),
                                             "Ana-X" }
                                      << QStringList { "Ana-X",
                                             QString::fromUtf8("An\xE2\x80\x8B"
                                                               "a-X") };
    QTest::newRow("full-width letters")
        << English << QStringList { QString::fromUtf8("\xEF\xBC\xA1na-X"), "Ana-X" }
        << QStringList { "Ana-X", QString::fromUtf8("\xEF\xBC\xA1na-X") };
    // Turkish collates I with dotless ı and apart from i; the files fold I to i all the same.
    QTest::newRow("Turkish ISIK and isik")
        << turkish << QStringList { "ISIK-Can", "Ali-Can", "isik-Can" }
        << QStringList { "Ali-Can", "ISIK-Can" };
    // Simple case folding leaves dotted capital İ as it is: another file than i.
    QTest::newRow("Turkish dotted capital")
        << turkish << QStringList { QString::fromUtf8("\xC4\xB0sik-Can"), "isik-Can" }
        << QStringList { "isik-Can", QString::fromUtf8("\xC4\xB0sik-Can") };
    QTest::newRow("C locale ISIK and isik")
        << QLocale::c() << QStringList { "isik-Can", "ISIK-Can" } << QStringList { "isik-Can" };
    // ß folds to itself, not to ss; capital ẞ folds to ß.
    QTest::newRow("sharp s") << English
                             << QStringList { QString::fromUtf8("Stra\xC3\x9F"
                                                                "e-A"),
                                    "STRASSE-A",
                                    QString::fromUtf8("STRA\xE1\xBA\x9E"
                                                      "E-A") }
                             << QStringList { "STRASSE-A",
                                    QString::fromUtf8("Stra\xC3\x9F"
                                                      "e-A") };
    QTest::newRow("capital, small and final sigma")
        << QLocale("el_GR")
        << QStringList { QString::fromUtf8("\xCE\xA3-A"), QString::fromUtf8("\xCF\x83-A"),
               QString::fromUtf8("\xCF\x82-A") }
        << QStringList { QString::fromUtf8("\xCE\xA3-A") };
    QTest::newRow("Kelvin sign") << English
                                 << QStringList { QString::fromUtf8("\xE2\x84\xAA-A"), "k-A" }
                                 << QStringList { QString::fromUtf8("\xE2\x84\xAA-A") };
}

void MasterListTest::sameContactIsTheSameFile()
{
    QFETCH(QLocale, locale);
    QFETCH(QStringList, added);
    QFETCH(QStringList, names);
    MasterList list(fileSystem, locale);
    for (const QString &name : added)
        list.add(name);
    QCOMPARE(list.names(), names);
    // Every spelling finds the one name of its file, and only that.
    for (const QString &name : added) {
        const qsizetype at = list.indexOf(name);
        QVERIFY2(at >= 0, qPrintable(name));
        QVERIFY2(QString::compare(names[at], name, Qt::CaseInsensitive) == 0, qPrintable(name));
    }
    WorkingFolder folder;
    WorkingFolder::write("Data/masterlist.tvx", added.join("\r\n").toUtf8());
    MasterList loaded(fileSystem, locale);
    loaded.load(SavePath);
    QCOMPARE(loaded.names(), names);
    // Removed, the name of the last spelling's file is gone for every spelling of that file.
    const QString gone = names[list.indexOf(added.last())];
    list.removeAt(list.indexOf(added.last()));
    QCOMPARE(list.names().size(), names.size() - 1);
    for (const QString &name : added) {
        const bool sameFile = QString::compare(name, gone, Qt::CaseInsensitive) == 0;
        QCOMPARE(list.indexOf(name) < 0, sameFile);
    }
}

void MasterListTest::reloadUnderAnotherLocaleKeepsEveryFile_data()
{
    QTest::addColumn<QLocale>("saved");
    QTest::addColumn<QLocale>("loaded");
    const QLocale c = QLocale::c();
    const QLocale turkish("tr_TR");
    QTest::newRow("C to en_US") << c << English;
    QTest::newRow("en_US to C") << English << c;
    QTest::newRow("en_US to tr_TR") << English << turkish;
    QTest::newRow("tr_TR to en_US") << turkish << English;
    QTest::newRow("sv_SE to de_DE") << QLocale("sv_SE") << QLocale("de_DE");
}

void MasterListTest::reloadUnderAnotherLocaleKeepsEveryFile()
{
    QFETCH(QLocale, saved);
    QFETCH(QLocale, loaded);
    // Every one a file of its own.
    const QStringList files = {
        QString::fromUtf8("Jos\xC3\xA9-Ana"),
        QString::fromUtf8("Jose\xCC\x81-Ana"),
        "ISIK-Can",
        QString::fromUtf8("\xC4\xB0sik-Can"),
        QString::fromUtf8("Is\xC4\xB1k-Can"),
        QString::fromUtf8("Stra\xC3\x9F"
                          "e-A"),
        "STRASSE-A",
        QString::fromUtf8("\xCE\xA3-A"),
        "Ana Maria-X",
        QString::fromUtf8("Ana\xC2\xA0Maria-X"),
        QString::fromUtf8("An\xE2\x80\x8B"
                          "a-X"),
        QString::fromUtf8("\xEF\xBC\xA1na-X"),
        "Ana-X",
        QString::fromUtf8("\xC3\x96"
                          "berg-B"),
        "Zeta-A",
        "",
    };
    WorkingFolder folder;
    MasterList before(fileSystem, saved);
    for (const QString &name : files)
        before.add(name);
    QCOMPARE(before.names().size(), files.size());
    before.save(SavePath);

    MasterList after(fileSystem, loaded);
    after.load(SavePath);
    MasterList expected(fileSystem, loaded);
    for (const QString &name : files)
        expected.add(name);
    QCOMPARE(after.names(), expected.names());
    QCOMPARE(after.names().size(), files.size());
}

void MasterListTest::addsFindsAndRemoves()
{
    MasterList list(fileSystem, English);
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
    MasterList list(fileSystem, QLocale::c());
    for (const char *name : { "smith-john", "Baker-Bob", "Smith-John", "adams-jane", "Zed-Zoe" })
        list.add(name);
    QCOMPARE(list.names(), (QStringList { "adams-jane", "Baker-Bob", "smith-john", "Zed-Zoe" }));
    QCOMPARE(list.indexOf("SMITH-JOHN"), 2);
}

void MasterListTest::savesCrLfLinesAndZeroBytes()
{
    WorkingFolder folder;
    MasterList list(fileSystem, English);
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
    MasterList list(fileSystem, English);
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
    MasterList list(fileSystem, English);
    list.load(".\\data\\masterlist.tvx");
    QCOMPARE(list.names().size(), 2);
    QCOMPARE(list.indexOf(textFromBytes("M\xFCller-Hans")), 1);
    QCOMPARE(
        readEntry(fileSystem, list.names()[1])[EntryField::LastName], textFromBytes("M\xFCller"));
    list.save(SavePath);
    QCOMPARE(WorkingFolder::read("Data/masterlist.tvx"), file);
}

void MasterListTest::reloadReadsWhatChangedAfterTheSave()
{
    WorkingFolder folder;
    MasterList list(fileSystem, English);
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

void MasterListTest::aLargeListSavesItsChangesDroppingEachReplacedFileOnce()
{
    // From 16,384 names on the names after a change move on another thread while the cached
    // pages of the file the next save replaces are dropped here.
    WorkingFolder folder;
    QByteArrayList names;
    for (int i = 0; i < 20000; ++i)
        names.append("Name-" + QByteArray::number(i).rightJustified(5, '0'));
    const auto fileOf = [](const QByteArrayList &lines) { return lines.join("\r\n") + "\r\n"; };
    QByteArrayList without = names;
    without.removeAt(10000);
    WorkingFolder::write("Data/masterlist.tvx", fileOf(without));
    SystemCalls calls;
    FileSystem files(calls);
    MasterList list(files, English);
    list.load(SavePath);
    const auto drops = [&] { return calls.count(SystemCalls::PosixFadvise); };
    calls.reset();

    list.add("Name-10000");
    QCOMPARE(drops(), 1);
    list.add("Name-20000");
    list.save(SavePath);
    QCOMPARE(drops(), 1);
    names.append("Name-20000");
    QCOMPARE(WorkingFolder::read("Data/masterlist.tvx"), fileOf(names));

    list.removeAt(list.indexOf("Name-00000"));
    list.removeAt(list.indexOf("Name-15000"));
    QCOMPARE(drops(), 2);
    list.save(SavePath);
    QCOMPARE(drops(), 2);
    names.removeOne("Name-00000");
    names.removeOne("Name-15000");
    QCOMPARE(WorkingFolder::read("Data/masterlist.tvx"), fileOf(names));
    QCOMPARE(list.names().size(), names.size());

    // A save with no change before it drops the file it replaces itself.
    list.save(SavePath);
    QCOMPARE(drops(), 3);
    QCOMPARE(WorkingFolder::read("Data/masterlist.tvx"), fileOf(names));
}

void MasterListTest::writesANewEntryOnlyForANewContact()
{
    WorkingFolder folder;
    WorkingFolder::write("Data/masterlist.tvx", "Adams-Jane\r\n");
    MasterList list(fileSystem, English);
    list.load(SavePath);
    const auto entryNamed = [](const QString &first, const QString &last) {
        Entry entry;
        entry[EntryField::FirstName] = first;
        entry[EntryField::LastName] = last;
        entry[EntryField::Notes] = QStringLiteral("imported");
        return entry;
    };
    // Another writer lists a name and saves a file of another after this list was loaded.
    WorkingFolder::write("Data/.other", "Adams-Jane\r\nBrown-Bob\r\n");
    QCOMPARE(::rename("Data/.other", "Data/masterlist.tvx"), 0);
    WorkingFolder::write("Data/cole-carl.dat", "Carl\r\ncole\r\n");

    QCOMPARE(
        list.writeNewEntry(entryNamed("Bob", "BROWN"), SavePath), MasterList::NewEntry::Listed);
    QCOMPARE(
        list.writeNewEntry(entryNamed("Carl", "Cole"), SavePath), MasterList::NewEntry::FileExists);
    QCOMPARE(
        list.writeNewEntry(entryNamed("Dan", "Dunn"), SavePath), MasterList::NewEntry::Written);
    QCOMPARE(list.writeNewEntry(entryNamed("DAN", "DUNN"), SavePath), MasterList::NewEntry::Listed);
    // Nothing but the new contact's file was written; its name goes to the list at the next save.
    QCOMPARE(folder.listing(),
        (QList<QByteArray> {
            "Data", "Data/Dunn-Dan.dat", "Data/cole-carl.dat", "Data/masterlist.tvx" }));
    QCOMPARE(WorkingFolder::read("Data/cole-carl.dat"), QByteArray("Carl\r\ncole\r\n"));
    QCOMPARE(WorkingFolder::read("Data/masterlist.tvx"), QByteArray("Adams-Jane\r\nBrown-Bob\r\n"));
    list.save(SavePath);
    QCOMPARE(WorkingFolder::read("Data/masterlist.tvx"),
        QByteArray("Adams-Jane\r\nBrown-Bob\r\nDunn-Dan\r\n"));
}

QTEST_APPLESS_MAIN(MasterListTest)
#include "master_list_test.moc"
