#include "file_system.h"
#include "master_list.h"
#include "name_list_model.h"
#include "working_folder.h"

#include <QtTest>

// The name list's search, which type-ahead asks for each key typed, finds what Qt's own search
// of the items finds: from the current item on, wrapping round, letter case ignored as Qt ignores
// it, the first item that begins with the text.
class NameListModelTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void typeAheadFindsWhatQtFinds_data();
    void typeAheadFindsWhatQtFinds();
};

void NameListModelTest::typeAheadFindsWhatQtFinds_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("a letter") << "s";
    QTest::newRow("a capital") << "S";
    QTest::newRow("two letters") << "sM";
    QTest::newRow("an accented letter") << QString::fromUtf8("\xC3\xBC");
    QTest::newRow("its capital") << QString::fromUtf8("\xC3\x9C");
    // Case folding, not collation: the Kelvin sign folds to k, and ß is no ss.
    QTest::newRow("k") << "k";
    QTest::newRow("Kelvin sign") << QString::fromUtf8("\xE2\x84\xAA");
    QTest::newRow("ss") << "ss";
    QTest::newRow("U+FEFF") << QString(QChar(0xFEFF));
    QTest::newRow("an undecodable byte") << QString(QChar(0xDCFC));
    QTest::newRow("a hyphen") << "-";
    QTest::newRow("nothing") << "";
    QTest::newRow("no such name") << "qqq";
}

void NameListModelTest::typeAheadFindsWhatQtFinds()
{
    QFETCH(QString, typed);
    WorkingFolder folder;
    // Enough names for the search to run on several threads (from 16,384); spellings that letter
    // case, case folding and the codec tell apart.
    const QByteArrayList parts = { "smith", "SMITH", "Sm\xC3\xB6rgas", "m\xC3\xBCller",
        "M\xC3\x9C"
        "LLER",
        "\xE2\x84\xAA"
        "elvin",
        "kelly",
        "Stra\xC3\x9F"
        "e",
        "strasse",
        "\xEF\xBB\xBF"
        "bom",
        "M\xFCller",
        "\xFC"
        "ber",
        "zed", "-" };
    QByteArrayList lines;
    for (int i = 0; i < 20000; ++i)
        lines.append(parts[i % parts.size()] + '-' + parts[(i / parts.size()) % parts.size()]
            + QByteArray::number(i));
    WorkingFolder::write("Data/masterlist.tvx", lines.join("\r\n"));
    FileSystem fileSystem;
    MasterList list(fileSystem, QLocale("en_US"));
    list.load(".\\Data\\masterlist.tvx");
    NameListModel model;
    model.setList(&list);

    const int count = model.rowCount();
    QVERIFY(count > 16384);
    for (const int row : { 0, 1, count / 3, count / 2, count - 2, count - 1 }) {
        const QModelIndex start = model.index(row, 0);
        const QModelIndexList found = model.match(start, Qt::DisplayRole, typed);
        const QModelIndexList expected = model.QAbstractListModel::match(
            start, Qt::DisplayRole, typed, 1, Qt::MatchFlags(Qt::MatchStartsWith | Qt::MatchWrap));
        QCOMPARE(found, expected);
    }
}

QTEST_GUILESS_MAIN(NameListModelTest)
#include "name_list_model_test.moc"
