// A Save over an entry file that another program (a sync, a second window) changed since the
// entry was shown: the three-way merge of its fields, and when it is made.

#include "entry_merge.h"
#include "error_of.h"
#include "file_system.h"
#include "working_folder.h"

#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

FileSystem fileSystem;

// An entry of eleven fields in their order; fields left out are empty.
Entry entryOf(const QStringList &fields)
{
    Entry entry;
    for (qsizetype k = 0; k < fields.size(); ++k)
        entry.fields[std::size_t(k)] = fields[k];
    return entry;
}

QStringList fieldsOf(const Entry &entry)
{
    return QStringList(entry.fields.begin(), entry.fields.end());
}

// The entry file of these fields, as a save writes it.
QByteArray bytesOf(const QStringList &fields)
{
    QByteArray bytes;
    for (qsizetype k = 0; k < EntryFieldCount; ++k)
        bytes += fields.value(k).toUtf8() + "\r\n";
    return bytes;
}

const QStringList Shown { "John", "Smith", "1 Elm St", "", "Boston", "MA", "02108", "555 0100", "",
    "john@example.org", "Met at the fair" };

QStringList with(QStringList fields, EntryField field, const QString &text)
{
    fields[qsizetype(field)] = text;
    return fields;
}

} // namespace

class EntryMergeTest : public QObject
{
    Q_OBJECT
private slots:
    void mergesFieldByField_data();
    void mergesFieldByField();
    void savesOverTheFile_data();
    void savesOverTheFile();
    void mergesUnderTheFoldersLock();
};

void EntryMergeTest::mergesFieldByField_data()
{
    QTest::addColumn<QStringList>("edited");
    QTest::addColumn<QStringList>("onDisk");
    QTest::addColumn<QStringList>("expected");
    const auto phone = EntryField::Phone;
    const auto notes = EntryField::Notes;
    QTest::newRow("nothing changed") << Shown << Shown << Shown;
    QTest::newRow("changed here only")
        << with(Shown, phone, "555 0199") << Shown << with(Shown, phone, "555 0199");
    QTest::newRow("changed there only")
        << Shown << with(Shown, phone, "555 0199") << with(Shown, phone, "555 0199");
    QTest::newRow("different fields on each side")
        << with(Shown, EntryField::Email, "js@example.org")
        << with(with(Shown, phone, "555 0199"), notes, "Met at the fair\r\nMoved in May")
        << with(with(with(Shown, EntryField::Email, "js@example.org"), phone, "555 0199"), notes,
               "Met at the fair\r\nMoved in May");
    // The other program's text is not lost: it goes into the notes, as a sync keeps it.
    QTest::newRow("one field changed on both sides keeps the text typed here")
        << with(Shown, phone, "555 0142") << with(Shown, phone, "555 0199")
        << with(with(Shown, phone, "555 0142"), notes,
               "Met at the fair\r\nPhone elsewhere: 555 0199");
    QTest::newRow("the other text noted once, when the notes hold it already")
        << with(with(Shown, phone, "555 0142"), notes,
               "Met at the fair\r\nPhone elsewhere: 555 0199")
        << with(Shown, phone, "555 0199")
        << with(with(Shown, phone, "555 0142"), notes,
               "Met at the fair\r\nPhone elsewhere: 555 0199");
    QTest::newRow("the notes changed on both sides keep both texts")
        << with(Shown, notes, "Met at the fair\r\nCall in May")
        << with(Shown, notes, "Met at the fair, Boston")
        << with(Shown, notes,
               "Met at the fair\r\nCall in May\r\nNotes elsewhere: Met at the fair, Boston");
    QTest::newRow("a field emptied here stays empty")
        << with(Shown, EntryField::City, "") << with(Shown, EntryField::City, "Cambridge")
        << with(with(Shown, EntryField::City, ""), notes,
               "Met at the fair\r\nCity elsewhere: Cambridge");
    QTest::newRow("a field emptied there is emptied")
        << Shown << with(Shown, EntryField::City, "") << with(Shown, EntryField::City, "");
    // Edited back to the text as shown counts as not changed here.
    QTest::newRow("a field typed back as it was takes the other program's")
        << Shown << with(Shown, EntryField::Zip, "02109") << with(Shown, EntryField::Zip, "02109");
    // The names decide the file written; another spelling inside the file does not move it.
    QTest::newRow("the names are always those typed here")
        << with(Shown, EntryField::FirstName, "john")
        << with(with(Shown, EntryField::FirstName, "Johnny"), EntryField::LastName, "SMITH")
        << with(Shown, EntryField::FirstName, "john");
}

void EntryMergeTest::mergesFieldByField()
{
    QFETCH(QStringList, edited);
    QFETCH(QStringList, onDisk);
    QFETCH(QStringList, expected);
    QCOMPARE(fieldsOf(mergedEntry(entryOf(Shown), entryOf(edited), entryOf(onDisk))), expected);
}

void EntryMergeTest::savesOverTheFile_data()
{
    QTest::addColumn<bool>("anyShown");
    QTest::addColumn<QString>("shownName");
    QTest::addColumn<QByteArray>("fileNow");
    QTest::addColumn<QByteArray>("expected");
    const QStringList edited = with(Shown, EntryField::Email, "js@example.org");
    const QStringList changedThere = with(Shown, EntryField::Phone, "555 0199");
    const QByteArray merged = bytesOf(with(changedThere, EntryField::Email, "js@example.org"));
    QTest::newRow("changed there") << true << "Smith-John" << bytesOf(changedThere) << merged;
    QTest::newRow("shown under another letter case")
        << true << "smith-JOHN" << bytesOf(changedThere) << merged;
    QTest::newRow("not changed there") << true << "Smith-John" << bytesOf(Shown) << bytesOf(edited);
    QTest::newRow("file gone") << true << "Smith-John" << QByteArray() << bytesOf(edited);
    QTest::newRow("file too short to read")
        << true << "Smith-John" << QByteArray("John\r\nSmith\r\n") << bytesOf(edited);
    // New Entry: nothing is shown, and the new entry replaces the file, as it always has.
    QTest::newRow("nothing shown") << false << "" << bytesOf(changedThere) << bytesOf(edited);
    // Edit renamed the entry shown: the file of the new name was never shown here.
    QTest::newRow("shown under another name")
        << true << "Smith-Jon" << bytesOf(changedThere) << bytesOf(edited);
}

void EntryMergeTest::savesOverTheFile()
{
    QFETCH(bool, anyShown);
    QFETCH(QString, shownName);
    QFETCH(QByteArray, fileNow);
    QFETCH(QByteArray, expected);
    WorkingFolder folder;
    if (!fileNow.isEmpty())
        WorkingFolder::write("Data/Smith-John.dat", fileNow);
    std::optional<ShownEntry> shown;
    if (anyShown)
        shown = ShownEntry { shownName, entryOf(Shown) };
    const Entry written = writeEntryOver(
        fileSystem, entryOf(with(Shown, EntryField::Email, "js@example.org")), shown);
    QCOMPARE(WorkingFolder::read("Data/Smith-John.dat"), expected);
    QCOMPARE(bytesOf(fieldsOf(written)), expected);
    QCOMPARE(folder.listing(), (QList<QByteArray> { "Data", "Data/Smith-John.dat" }));
}

void EntryMergeTest::mergesUnderTheFoldersLock()
{
    WorkingFolder folder;
    const QByteArray before = bytesOf(with(Shown, EntryField::Phone, "555 0199"));
    WorkingFolder::write("Data/Smith-John.dat", before);
    // Another writer holds the lock of Data for as long as the save will wait.
    int ready[2];
    QCOMPARE(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        const int data = ::open("Data", O_RDONLY | O_DIRECTORY);
        if (data < 0 || ::flock(data, LOCK_EX) != 0)
            ::_exit(1);
        (void)!::write(ready[1], "!", 1);
        ::pause();
        ::_exit(0);
    }
    char byte = 0;
    const bool locked = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    ::close(ready[1]);
    const QString error = errorOf([] {
        writeEntryOver(fileSystem, entryOf(with(Shown, EntryField::Email, "js@example.org")),
            ShownEntry { "Smith-John", entryOf(Shown) });
    });
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    QVERIFY(locked);
    QCOMPARE(error, QStringLiteral("Cannot create file .\\Data\\Smith-John.dat"));
    QCOMPARE(WorkingFolder::read("Data/Smith-John.dat"), before);
}

QTEST_GUILESS_MAIN(EntryMergeTest)
#include "entry_merge_test.moc"
