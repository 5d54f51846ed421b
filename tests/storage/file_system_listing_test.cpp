#include "byte_text.h"
#include "file_system.h"
#include "native_files.h"
#include "working_folder.h"

#include <QtTest>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

// Case-insensitive resolution after the folder changed behind the program's back: every answer
// must be the one a fresh look through the folder gives.
class FileSystemListingTest : public QObject
{
    Q_OBJECT
private slots:
    void followsChangesMadeElsewhere();
    void followsAFolderPutInThePlaceOfAnother();
    void followsFilesReplacedAndSpellingsAddedAndRemoved();
    void aListingMadeInTheBackgroundFollowsChanges();
};

namespace {

// The files as the program reaches them: one for the whole run, as the program has one.
FileSystem fileSystem;

QByteArray resolved(const char *path)
{
    return fileSystem.native().nativePath(textFromBytes(path)).value_or("none");
}

} // namespace

void FileSystemListingTest::followsChangesMadeElsewhere()
{
    WorkingFolder folder;
    WorkingFolder::write("Data/Adams-Jane.dat", "");
    QCOMPARE(resolved(".\\Data\\smith-john.dat"), QByteArray("Data/smith-john.dat"));
    WorkingFolder::write("Data/SMITH-John.dat", "");
    QCOMPARE(resolved(".\\Data\\smith-john.dat"), QByteArray("Data/SMITH-John.dat"));
    WorkingFolder::write("Data/SMITH-JOHN.dat", "");
    QCOMPARE(resolved(".\\Data\\smith-john.dat"), QByteArray("Data/SMITH-JOHN.dat"));
    QCOMPARE(::rename("Data/SMITH-JOHN.dat", "Data/Other.dat"), 0);
    QCOMPARE(resolved(".\\Data\\smith-john.dat"), QByteArray("Data/SMITH-John.dat"));
    QCOMPARE(::unlink("Data/SMITH-John.dat"), 0);
    QCOMPARE(resolved(".\\Data\\smith-john.dat"), QByteArray("Data/smith-john.dat"));
    // Folding beyond ASCII: accented capitals, and the Kelvin sign that folds to k.
    QCOMPARE(resolved(".\\Data\\ærø-zoë.dat"), QByteArray("Data/ærø-zoë.dat"));
    WorkingFolder::write("Data/ÆRØ-ZOË.dat", "");
    QCOMPARE(resolved(".\\Data\\ærø-zoë.dat"), QByteArray("Data/ÆRØ-ZOË.dat"));
    QCOMPARE(resolved(".\\Data\\k.dat"), QByteArray("Data/k.dat"));
    WorkingFolder::write("Data/\xE2\x84\xAA.dat", "");
    QCOMPARE(resolved(".\\Data\\k.dat"), QByteArray("Data/\xE2\x84\xAA.dat"));
    // A name that is not UTF-8 matches through its escaped bytes.
    QCOMPARE(resolved(".\\Data\\M\xFCller.dat"), QByteArray("Data/M\xFCller.dat"));
    WorkingFolder::write("Data/M\xDCller.dat", "");
    QCOMPARE(resolved(".\\Data\\M\xFCller.dat"), QByteArray("Data/M\xFCller.dat"));
    WorkingFolder::write("Data/m\xFCLLER.dat", "");
    QCOMPARE(resolved(".\\Data\\M\xFCller.dat"), QByteArray("Data/m\xFCLLER.dat"));
    // A hard link is a new name too.
    QCOMPARE(::link("Data/Adams-Jane.dat", "Data/BAKER-bob.dat"), 0);
    QCOMPARE(resolved(".\\Data\\baker-bob.dat"), QByteArray("Data/BAKER-bob.dat"));
}

void FileSystemListingTest::followsAFolderPutInThePlaceOfAnother()
{
    WorkingFolder folder;
    QCOMPARE(resolved(".\\data\\smith-john.dat"), QByteArray("Data/smith-john.dat"));
    QCOMPARE(::rename("Data", "Old"), 0);
    QCOMPARE(::mkdir("Data", 0755), 0);
    WorkingFolder::write("Data/Smith-JOHN.dat", "");
    QCOMPARE(resolved(".\\data\\smith-john.dat"), QByteArray("Data/Smith-JOHN.dat"));
    // The old folder, listed under its new name, keeps its own entries.
    QCOMPARE(resolved(".\\old\\smith-john.dat"), QByteArray("Old/smith-john.dat"));
    WorkingFolder::write("Old/SMITH-john.dat", "");
    QCOMPARE(resolved(".\\old\\smith-john.dat"), QByteArray("Old/SMITH-john.dat"));
}

void FileSystemListingTest::followsFilesReplacedAndSpellingsAddedAndRemoved()
{
    WorkingFolder folder;
    WorkingFolder::write("Data/Smith-John.dat", "1");
    QCOMPARE(resolved(".\\Data\\nobody.dat"), QByteArray("Data/nobody.dat"));
    QCOMPARE(resolved(".\\Data\\smith-john.dat"), QByteArray("Data/Smith-John.dat"));
    // A file moved over it, as every save does, leaves it the one match.
    WorkingFolder::write("Data/new.tmp", "2");
    QCOMPARE(::rename("Data/new.tmp", "Data/Smith-John.dat"), 0);
    QCOMPARE(resolved(".\\Data\\smith-john.dat"), QByteArray("Data/Smith-John.dat"));
    WorkingFolder::write("Data/SMITH-JOHN.dat", "3");
    QCOMPARE(resolved(".\\Data\\smith-john.dat"), QByteArray("Data/SMITH-JOHN.dat"));
    QCOMPARE(::unlink("Data/SMITH-JOHN.dat"), 0);
    QCOMPARE(resolved(".\\Data\\smith-john.dat"), QByteArray("Data/Smith-John.dat"));
    QCOMPARE(::rename("Data/Smith-John.dat", "Data/smith-JOHN.dat"), 0);
    QCOMPARE(resolved(".\\Data\\Smith-John.dat"), QByteArray("Data/smith-JOHN.dat"));
    QCOMPARE(::unlink("Data/smith-JOHN.dat"), 0);
    QCOMPARE(resolved(".\\Data\\Smith-John.dat"), QByteArray("Data/Smith-John.dat"));
}

void FileSystemListingTest::aListingMadeInTheBackgroundFollowsChanges()
{
    WorkingFolder folder;
    for (int i = 0; i < 3000; ++i)
        WorkingFolder::write("Data/Name-" + QByteArray::number(i) + ".dat", "");
    WorkingFolder::write("Data/Smith-John.dat", "");
    // Changes made while the listing is being made, and after; lookups meanwhile wait for it or
    // look through the folder themselves.
    fileSystem.native().prepareFolder(".\\Data");
    WorkingFolder::write("Data/ADAMS-jane.dat", "");
    QCOMPARE(resolved(".\\Data\\adams-jane.dat"), QByteArray("Data/ADAMS-jane.dat"));
    QCOMPARE(resolved(".\\Data\\smith-JOHN.dat"), QByteArray("Data/Smith-John.dat"));
    QCOMPARE(resolved(".\\Data\\name-2999.dat"), QByteArray("Data/Name-2999.dat"));
    QCOMPARE(resolved(".\\Data\\nobody.dat"), QByteArray("Data/nobody.dat"));
    WorkingFolder::write("Data/NOBODY.dat", "");
    QCOMPARE(resolved(".\\Data\\nobody.dat"), QByteArray("Data/NOBODY.dat"));
    QCOMPARE(::unlink("Data/Smith-John.dat"), 0);
    QCOMPARE(resolved(".\\Data\\smith-JOHN.dat"), QByteArray("Data/smith-JOHN.dat"));
}

QTEST_APPLESS_MAIN(FileSystemListingTest)
#include "file_system_listing_test.moc"
