#include "entry_file.h"
#include "entry_file_status.h"
#include "file_system.h"
#include "working_folder.h"

#include <QtTest>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace {

time_t secondOfTheFilesClock()
{
    timespec now;
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now.tv_sec;
}

const QByteArray AdaBytes = "Ada\r\nLovelace\r\n\r\n\r\nLondon\r\n\r\n\r\n\r\n\r\n\r\nnote\r\n";

} // namespace

class EntryFileStatusTest : public QObject
{
    Q_OBJECT
private slots:
    void fileChangedThisSecondHasNone();
    void settledFileHasItsStatus();
};

void EntryFileStatusTest::fileChangedThisSecondHasNone()
{
    WorkingFolder folder;
    FileSystem files;
    QVERIFY(!entryFileStatus(files, "Lovelace-Ada"));
    // Written and looked at within one second of the files' clock (tried again in the rare case
    // that a second began in between): it may change again and keep its status, so it has none.
    for (;;) {
        const time_t second = secondOfTheFilesClock();
        WorkingFolder::write("Data/Lovelace-Ada.dat", AdaBytes);
        const std::optional<EntryFileStatus> looked = entryFileStatus(files, "Lovelace-Ada");
        std::optional<EntryFileStatus> read;
        QCOMPARE(readEntry(files, "Lovelace-Ada", read)[EntryField::City], "London");
        if (secondOfTheFilesClock() != second)
            continue;
        QVERIFY(!looked);
        QVERIFY(!read);
        break;
    }
}

void EntryFileStatusTest::settledFileHasItsStatus()
{
    WorkingFolder folder;
    FileSystem files;
    WorkingFolder::write("Data/Lovelace-Ada.dat", AdaBytes);
    const time_t written = secondOfTheFilesClock();
    while (secondOfTheFilesClock() == written)
        usleep(20000);

    struct stat st
    {
    };
    QCOMPARE(stat("Data/Lovelace-Ada.dat", &st), 0);
    const EntryFileStatus expected { st.st_size,
        st.st_mtim.tv_sec * 1'000'000'000 + st.st_mtim.tv_nsec,
        st.st_ctim.tv_sec * 1'000'000'000 + st.st_ctim.tv_nsec, st.st_ino };
    // Found ignoring letter case, as the entry is.
    QVERIFY(entryFileStatus(files, "lovelace-ada") == expected);
    std::optional<EntryFileStatus> read;
    QCOMPARE(readEntry(files, "Lovelace-Ada", read)[EntryField::Notes], "note");
    QVERIFY(read == expected);
}

QTEST_GUILESS_MAIN(EntryFileStatusTest)
#include "entry_file_status_test.moc"
