/*
 * Runs writing, reading and deleting of entries against real files, comparing the exact bytes,
 * folder listing and error texts. Each test first makes a WorkingFolder and then uses paths
 * relative to it, so that object must exist before the first file is written and stay until the
 * last check. The one FileSystem is shared by the tests, so whatever it holds carries over from
 * one to the next. Calls expected to fail go through errorOf, which gives the error's text, or an
 * empty string when the call succeeds; other calls must simply return.
 */
#include "byte_text.h"
#include "entry_file.h"
#include "error_of.h"
#include "file_system.h"
#include "working_folder.h"

#include <QThreadPool>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The files as the program reaches them: one for the whole run, as the program has one.
FileSystem fileSystem;

// The entry's name is the last name, a hyphen and the first name: makeEntry("A", "B") is the entry
// B-A, kept in Data/B-A.dat. Fields not set here are expected as empty lines in the file.
Entry makeEntry(const QString &first, const QString &last, const QString &notes = QString())
{
    Entry entry;
    entry[EntryField::FirstName] = first;
    entry[EntryField::LastName] = last;
    entry[EntryField::Notes] = notes;
    return entry;
}

// The slash in the pattern ties the match to the start of a name inside a folder, so an entry that
// merely contains the text further on is not counted.
QList<QByteArray> temporaryFiles(const QList<QByteArray> &listing)
{
    QList<QByteArray> found;
    for (const QByteArray &path : listing)
        if (path.contains("/.tovrin-"))
            found.append(path);
    return found;
}

} // namespace

class EntryFileTest : public QObject
{
    Q_OBJECT
private slots:
    void writesTheExampleByteForByte();
    // Qt Test calls the slot ending in _data first, then the slot of the same name once for each
    // row, so each row gets a working folder of its own.
    void writesAndReadsBack_data();
    void writesAndReadsBack();
    void readsLoneLineFeedsLikeCrLf();
    void skipsAByteOrderMarkAndWritesNone();
    void refusesAFolderWithoutOwnerWrite();
    void shortFilesFailAtTheFirstMissingLine_data();
    void shortFilesFailAtTheFirstMissingLine();
    void missingFileFailsToOpen();
    void refusesNamesThatAreNoFileName_data();
    void refusesNamesThatAreNoFileName();
    void refusesReadOnlyTargetAndMissingFolder();
    void fullDiskKeepsTheOldFile();
    void keepsSingleByteCodePageBytes();
    void matchesNamesIgnoringCase();
    void keepsPermissionBitsOnReplace();
    void deletesSilently();
    void deletionLetsGoOfTheFile_data();
    void deletionLetsGoOfTheFile();
};

void EntryFileTest::writesTheExampleByteForByte()
{
    WorkingFolder folder;
    Entry entry = makeEntry("John", "Smith", "Met at the fair\r\nCall in May");
    entry[EntryField::Phone] = "555 0100";
    writeEntry(fileSystem, entry);
    QCOMPARE(WorkingFolder::read("Data/Smith-John.dat"),
        QByteArray("John\r\nSmith\r\n\r\n\r\n\r\n\r\n\r\n555 0100\r\n\r\n\r\n"
                   "Met at the fair\r\nCall in May\r\n"));
    QCOMPARE(folder.listing(), (QList<QByteArray> { "Data", "Data/Smith-John.dat" }));
}

void EntryFileTest::writesAndReadsBack_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("notes");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("bytes");
    // The ten fields before the notes, eight of them empty. The notes follow as they are, with one
    // more line break after them.
    const QByteArray tenLines = "A\r\nB\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n";
    QTest::newRow("empty notes") << "A"
                                 << "B"
                                 << "" << QByteArray("Data/B-A.dat") << tenLines + "\r\n";
    QTest::newRow("three lines") << "A"
                                 << "B"
                                 << "x\r\ny\r\nz" << QByteArray("Data/B-A.dat")
                                 << tenLines + "x\r\ny\r\nz\r\n";
    // Reading takes off just the one break that writing added. Notes of "x\r\n" are stored as
    // "x\r\n\r\n" and must come back with their own break still there.
    QTest::newRow("ending in a break") << "A"
                                       << "B"
                                       << "x\r\n"
                                       << QByteArray("Data/B-A.dat") << tenLines + "x\r\n\r\n";
    // With both names empty the entry's name is the hyphen alone, and the file is eleven bare line
    // breaks.
    QTest::newRow("all empty") << ""
                               << ""
                               << "" << QByteArray("Data/-.dat") << QByteArray("\r\n").repeated(11);
}

void EntryFileTest::writesAndReadsBack()
{
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(QString, notes);
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, bytes);
    WorkingFolder folder;
    const Entry entry = makeEntry(first, last, notes);
    writeEntry(fileSystem, entry);
    QCOMPARE(WorkingFolder::read(file), bytes);
    QCOMPARE(readEntry(fileSystem, entry.name()).fields, entry.fields);
}

void EntryFileTest::skipsAByteOrderMarkAndWritesNone()
{
    WorkingFolder folder;
    // If the mark were kept it would become part of the first name, and the entry would be saved
    // under another file name. The literal is split because \xBF followed by A would be read as
    // one longer hex escape.
    WorkingFolder::write("Data/B-A.dat",
        "\xEF\xBB\xBF"
        "A\r\nB\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\nx\r\n");
    const Entry entry = readEntry(fileSystem, "B-A");
    QCOMPARE(entry[EntryField::FirstName], QString("A"));
    QCOMPARE(entry.name(), QString("B-A"));
    writeEntry(fileSystem, entry);
    QCOMPARE(WorkingFolder::read("Data/B-A.dat"),
        QByteArray("A\r\nB\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\nx\r\n"));
    QCOMPARE(folder.listing(), (QList<QByteArray> { "Data", "Data/B-A.dat" }));
}

void EntryFileTest::refusesAFolderWithoutOwnerWrite()
{
    // Root ignores permissions; the owner-write bit still makes the folder read-only to the
    // program, for root as for anyone.
    WorkingFolder folder;
    WorkingFolder::write("Data/B-A.dat", "old");
    QCOMPARE(::chmod("Data", 0555), 0);
    QCOMPARE(errorOf([] { writeEntry(fileSystem, makeEntry("A", "B")); }),
        QString("Cannot create file .\\Data\\B-A.dat"));
    // C-A.dat does not exist yet, so this covers making a new file, where the call above covers
    // replacing one.
    QCOMPARE(errorOf([] { writeEntry(fileSystem, makeEntry("A", "C")); }),
        QString("Cannot create file .\\Data\\C-A.dat"));
    QCOMPARE(errorOf([] { deleteEntry(fileSystem, "B-A"); }),
        QString("Cannot delete file .\\Data\\B-A.dat"));
    QCOMPARE(::chmod("Data", 0755), 0);
    QCOMPARE(WorkingFolder::read("Data/B-A.dat"), QByteArray("old"));
    QCOMPARE(folder.listing(), (QList<QByteArray> { "Data", "Data/B-A.dat" }));
}

void EntryFileTest::readsLoneLineFeedsLikeCrLf()
{
    WorkingFolder folder;
    WorkingFolder::write("Data/B-A.dat", "A\nB\n3\n4\n5\n6\n7\n8\n9\n10\nx\ny\n");
    const Entry entry = readEntry(fileSystem, "B-A");
    QCOMPARE(entry[EntryField::Email], QString("10"));
    QCOMPARE(entry[EntryField::Notes], QString("x\r\ny"));
}

void EntryFileTest::shortFilesFailAtTheFirstMissingLine_data()
{
    QTest::addColumn<int>("lines");
    for (int n = 0; n <= 11; ++n)
        QTest::addRow("%d lines", n) << n;
}

void EntryFileTest::shortFilesFailAtTheFirstMissingLine()
{
    QFETCH(int, lines);
    WorkingFolder folder;
    QByteArray bytes;
    for (int k = 0; k < lines; ++k)
        bytes += "line" + QByteArray::number(k) + "\r\n";
    WorkingFolder::write("Data/B-A.dat", bytes);

    QStringList delivered;
    const QString error = errorOf([&] {
        // Fields arrive one at a time and in order, so a field's number equals the count of those
        // delivered before it. Those read before the error are still delivered.
        readEntry(fileSystem, "B-A", [&](EntryField field, const QString &text) {
            QCOMPARE(int(field), delivered.size());
            delivered.append(text);
        });
    });
    if (lines == 11) {
        QCOMPARE(error, QString());
        QCOMPARE(delivered.size(), 11);
        return;
    }
    // The index counts from zero: a file of 3 lines delivers fields 0, 1 and 2, then fails with
    // "List index out of bounds (3)".
    QCOMPARE(error, QStringLiteral("List index out of bounds (%1)").arg(lines));
    QCOMPARE(delivered.size(), lines);
    for (int k = 0; k < lines; ++k)
        QCOMPARE(delivered[k], QStringLiteral("line%1").arg(k));
}

void EntryFileTest::missingFileFailsToOpen()
{
    WorkingFolder folder;
    QCOMPARE(errorOf([] { readEntry(fileSystem, "Nobody-Here"); }),
        QString("Cannot open file .\\Data\\Nobody-Here.dat"));
    // A folder bearing the entry's file name must fail just as a missing file does.
    QDir().mkdir("Data/Folder-Here.dat");
    QCOMPARE(errorOf([] { readEntry(fileSystem, "Folder-Here"); }),
        QString("Cannot open file .\\Data\\Folder-Here.dat"));
    // A pipe would block the read for ever.
    QCOMPARE(::mkfifo("Data/Pipe-Here.dat", 0644), 0);
    QCOMPARE(errorOf([] { readEntry(fileSystem, "Pipe-Here"); }),
        QString("Cannot open file .\\Data\\Pipe-Here.dat"));
}

void EntryFileTest::refusesNamesThatAreNoFileName_data()
{
    QTest::addColumn<QString>("last");
    // Both kinds of slash, a drive prefix, wildcards and control characters. The zero character is
    // appended separately because a QString made from a C string ends at the first zero.
    const QStringList names
        = { "..\\..\\victim", "../../victim", "..\\victim", "/tmp/x", "a\\b", "a/b", "C:x", "a*",
              "a?", "a\"", "a<", "a>", "a|", "tab\t", QString("nul") + QChar(0), "esc\x1b" };
    for (const QString &name : names)
        QTest::newRow(qPrintable(name)) << name;
}

void EntryFileTest::refusesNamesThatAreNoFileName()
{
    QFETCH(QString, last);
    WorkingFolder folder;
    QDir().mkpath("Data/a");
    // Files that a name escaping the data folder would reach.
    WorkingFolder::write("victim-x.dat", "keep");
    // The name a/b leads here, since "-x.dat" is added to it; ..\victim leads to victim-x.dat
    // beside Data.
    WorkingFolder::write("Data/a/b-x.dat", "keep");
    const QList<QByteArray> before = folder.listing();

    const Entry entry = makeEntry("x", last);
    const QString path = ".\\Data\\" + last + "-x.dat";
    QCOMPARE(errorOf([&] { writeEntry(fileSystem, entry); }), "Cannot create file " + path);
    QCOMPARE(errorOf([&] { readEntry(fileSystem, entry.name()); }), "Cannot open file " + path);
    // Called without errorOf: deleting such a name has to return quietly, and the checks below
    // show that it removed nothing.
    deleteEntry(fileSystem, entry.name());

    QCOMPARE(folder.listing(), before);
    QCOMPARE(WorkingFolder::read("victim-x.dat"), QByteArray("keep"));
    QCOMPARE(WorkingFolder::read("Data/a/b-x.dat"), QByteArray("keep"));
}

void EntryFileTest::refusesReadOnlyTargetAndMissingFolder()
{
    {
        WorkingFolder folder;
        WorkingFolder::write("Data/B-A.dat", "old");
        ::chmod("Data/B-A.dat", 0444);
        // The folder itself is writable, so a save that only renamed a new file over this one
        // would succeed. The target's own mode has to count.
        QCOMPARE(errorOf([] { writeEntry(fileSystem, makeEntry("A", "B")); }),
            QString("Cannot create file .\\Data\\B-A.dat"));
        QCOMPARE(WorkingFolder::read("Data/B-A.dat"), QByteArray("old"));
        QCOMPARE(folder.listing(), (QList<QByteArray> { "Data", "Data/B-A.dat" }));
    }
    {
        // Made without Data. The empty listing below shows that a failed save does not create the
        // folder either.
        WorkingFolder folder(false);
        QCOMPARE(errorOf([] { writeEntry(fileSystem, makeEntry("A", "B")); }),
            QString("Cannot create file .\\Data\\B-A.dat"));
        QCOMPARE(folder.listing(), QList<QByteArray>());
    }
}

void EntryFileTest::fullDiskKeepsTheOldFile()
{
    WorkingFolder folder;
    const QByteArray old = "old\r\n";
    WorkingFolder::write("Data/B-A.dat", old);

    // Notes of 100000 characters cannot fit into 4096 bytes, so the write fails part of the way
    // through, as on a full disk.
    const QString error = errorWithFileSizeLimit(
        4096, [] { writeEntry(fileSystem, makeEntry("A", "B", QString(100000, 'n'))); });
    QCOMPARE(error, QString("Stream write error"));
    QCOMPARE(WorkingFolder::read("Data/B-A.dat"), old);
    QCOMPARE(temporaryFiles(folder.listing()), QList<QByteArray>());
}

void EntryFileTest::keepsSingleByteCodePageBytes()
{
    WorkingFolder folder;
    // The bytes FC and DF are not valid UTF-8 here, yet must survive reading and writing
    // unchanged, in the file name too. The literals are split before each "e" that would otherwise
    // extend the hex escape.
    const QByteArray bytes = "Hans\r\nM\xFCller\r\nStra\xDF"
                             "e 1\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n"
                             "Gr\xFC\xDF"
                             "e\r\n";
    WorkingFolder::write("Data/M\xFCller-Hans.dat", bytes);
    const EntryName name = textFromBytes("M\xFCller-Hans");
    const Entry entry = readEntry(fileSystem, name);
    QCOMPARE(entry.name(), name);
    // A byte that is not valid UTF-8 is held as a lone surrogate, 0xDC00 plus the byte: DF becomes
    // U+DCDF. That is how writing can restore it.
    QCOMPARE(entry[EntryField::AddressLine1],
        QString::fromUtf16(u"Stra\xDCDF"
                           "e 1"));
    writeEntry(fileSystem, entry);
    QCOMPARE(WorkingFolder::read("Data/M\xFCller-Hans.dat"), bytes);
    QCOMPARE(folder.listing(), (QList<QByteArray> { "Data", "Data/M\xFCller-Hans.dat" }));
}

void EntryFileTest::matchesNamesIgnoringCase()
{
    WorkingFolder folder(false);
    QDir().mkdir("data");
    WorkingFolder::write("data/Smith-John.dat", "old");
    // The existing folder and file are used in the spelling they have on disk. A second file, or a
    // new Data beside data, would show up in the listing.
    writeEntry(fileSystem, makeEntry("john", "smith", "new"));
    QCOMPARE(folder.listing(), (QList<QByteArray> { "data", "data/Smith-John.dat" }));
    QCOMPARE(readEntry(fileSystem, "SMITH-JOHN")[EntryField::Notes], QString("new"));
    deleteEntry(fileSystem, "sMiTh-jOhN");
    QCOMPARE(folder.listing(), (QList<QByteArray> { "data" }));
}

void EntryFileTest::keepsPermissionBitsOnReplace()
{
    WorkingFolder folder;
    WorkingFolder::write("Data/B-A.dat", "old");
    ::chmod("Data/B-A.dat", 0640);
    writeEntry(fileSystem, makeEntry("A", "B"));
    struct stat st;
    QCOMPARE(::stat("Data/B-A.dat", &st), 0);
    // The mask drops the file type and keeps the permission bits, so 0100640 compares as 0640.
    QCOMPARE(st.st_mode & 07777, mode_t(0640));
}

void EntryFileTest::deletesSilently()
{
    WorkingFolder folder;
    writeEntry(fileSystem, makeEntry("A", "B"));
    deleteEntry(fileSystem, "B-A");
    // The file is already gone, and deleting it again must not raise an error.
    deleteEntry(fileSystem, "B-A");
    QCOMPARE(folder.listing(), (QList<QByteArray> { "Data" }));
}

void EntryFileTest::deletionLetsGoOfTheFile_data()
{
    QTest::addColumn<bool>("link");
    QTest::newRow("a file") << false;
    QTest::newRow("a link to a file outside Data") << true;
}

void EntryFileTest::deletionLetsGoOfTheFile()
{
    QFETCH(bool, link);
    WorkingFolder folder;
    const QByteArray entry = entryFileBytes(makeEntry("A", "B"));
    if (link) {
        WorkingFolder::write("outside.dat", entry);
        // A relative link target is resolved from the link's own folder, hence the "../".
        QVERIFY(::symlink("../outside.dat", "Data/B-A.dat") == 0);
    } else {
        WorkingFolder::write("Data/B-A.dat", entry);
    }
    deleteEntry(fileSystem, "B-A");
    // The name is gone at once; the file goes once nothing of this process holds it.
    const QList<QByteArray> left
        = link ? QList<QByteArray> { "Data", "outside.dat" } : QList<QByteArray> { "Data" };
    QCOMPARE(folder.listing(), left);
    // Work handed to the global thread pool must end before the descriptors are examined, or a
    // file still being let go would count as held.
    QThreadPool::globalInstance()->waitForDone();
    const QByteArray here = QFile::encodeName(QDir::currentPath()) + '/';
    // Each entry is a link to what the descriptor has open. QDir::System keeps links in the list
    // whose target no longer exists, as with a deleted file.
    for (const QString &fd :
        QDir(QStringLiteral("/proc/self/fd"))
            .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[4096];
        const ssize_t size = ::readlink(
            QFile::encodeName("/proc/self/fd/" + fd).constData(), target, sizeof target);
        // A negative size means the descriptor has closed since it was listed, so it is passed
        // over. For a removed file Linux appends " (deleted)" to the path, which the comparison by
        // prefix still catches.
        QVERIFY2(size < 0 || !QByteArrayView(target, size).startsWith(here),
            QByteArray(target, qMax<ssize_t>(size, 0)).constData());
    }
    // Only the link may go; the file it pointed to keeps its content.
    if (link)
        QCOMPARE(WorkingFolder::read("outside.dat"), entry);
}

QTEST_APPLESS_MAIN(EntryFileTest)
#include "entry_file_test.moc"
