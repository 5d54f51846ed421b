// Faults of the real file system under the storage code: a full disk at every point of a save, no
// inode left for the temporary file, a read-only file system, the Data folder removed while the
// program runs, and a folder or a symbolic link where an entry file or the master list file should
// be. Each must give the design's message and lose nothing. The disk faults need a small tmpfs,
// which only root may mount; those tests skip elsewhere.

#include "entry_file.h"
#include "error_of.h"
#include "file_system.h"
#include "master_list.h"
#include "text_lines.h"
#include "working_folder.h"

#include <QThreadPool>
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// The files as the program reaches them: one for the whole run, as the program has one.
FileSystem fileSystem;

const QString ListPath = QStringLiteral(".\\Data\\masterlist.tvx");
const QString EntryPath = QStringLiteral(".\\Data\\B-A.dat");
const QLocale English(QStringLiteral("en_US"));
const qint64 PageSize = ::sysconf(_SC_PAGESIZE);

Entry entryWithNotes(qsizetype notes)
{
    Entry entry;
    entry[EntryField::FirstName] = QStringLiteral("A");
    entry[EntryField::LastName] = QStringLiteral("B");
    entry[EntryField::Notes] = QString(notes, u'n');
    return entry;
}

MasterList listOf(int names)
{
    MasterList list(fileSystem, English);
    for (int i = 0; i < names; ++i)
        list.add(QStringLiteral("Name-%1").arg(i));
    return list;
}

// A tmpfs of the given size and number of inodes, mounted on a fresh folder that is the working
// directory while the object lives, holding an empty Data folder. Unmounted again at the end,
// also when a test fails half way.
class Tmpfs
{
public:
    Tmpfs(qint64 pages, int inodes)
        : m_previous(QDir::currentPath())
    {
        if (::geteuid() != 0) {
            m_skip = QStringLiteral("mounting a tmpfs needs root");
            return;
        }
        if (!m_dir.isValid()) {
            m_skip = QStringLiteral("cannot make a temporary folder");
            return;
        }
        const QByteArray options = "size=" + QByteArray::number(pages * PageSize)
            + ",nr_inodes=" + QByteArray::number(inodes) + ",mode=0755";
        if (::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs",
                MS_NOSUID | MS_NODEV, options.constData())
            != 0) {
            m_skip = QStringLiteral("cannot mount a tmpfs here: %1")
                         .arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        m_mounted = true;
        QDir::setCurrent(m_dir.path());
        QDir().mkdir(QStringLiteral("Data"));
    }
    ~Tmpfs()
    {
        QDir::setCurrent(m_previous);
        if (m_mounted && ::umount(QFile::encodeName(m_dir.path()).constData()) != 0)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    Tmpfs(const Tmpfs &) = delete;
    Tmpfs &operator=(const Tmpfs &) = delete;

    // Why the tmpfs is not there, or empty.
    QString skipReason() const { return m_skip; }

    static qint64 freePages()
    {
        struct statvfs st;
        return ::statvfs(".", &st) == 0 ? qint64(st.f_bavail) * qint64(st.f_frsize) / PageSize : -1;
    }

    // Fills the file system with a file outside Data until exactly `pages` pages are free.
    static void leaveFreePages(qint64 pages)
    {
        // A save closes the file it replaced on the thread pool; until then that file keeps its
        // pages, and freeing them half way through the filling would leave more free than asked.
        QThreadPool::globalInstance()->waitForDone();
        const int fd = ::open("filler", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        const QByteArray chunk(65536, 'f');
        qint64 size = 0;
        for (;;) {
            const ssize_t n = ::write(fd, chunk.constData(), size_t(chunk.size()));
            if (n <= 0)
                break;
            size += n;
        }
        QCOMPARE(errno, ENOSPC);
        QVERIFY(::ftruncate(fd, qMax<qint64>(0, size - pages * PageSize)) == 0);
        ::close(fd);
        QCOMPARE(freePages(), pages);
    }

    // Uses up every inode with empty files outside Data.
    static void useUpInodes()
    {
        QDir().mkdir(QStringLiteral("inodes"));
        for (int i = 0;; ++i) {
            const int fd = ::open(("inodes/" + QByteArray::number(i)).constData(),
                O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0) {
                QCOMPARE(errno, ENOSPC);
                return;
            }
            ::close(fd);
        }
    }

private:
    QTemporaryDir m_dir;
    QString m_previous;
    QString m_skip;
    bool m_mounted = false;
};

// Everything in Data, as relative paths.
QList<QByteArray> dataListing()
{
    QList<QByteArray> names;
    for (const QString &name :
        QDir(QStringLiteral("Data"))
            .entryList(
                QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name))
        names.append("Data/" + QFile::encodeName(name));
    return names;
}

struct Save
{
    QByteArray file;
    QString path;
    QByteArray newBytes;
    std::function<void()> save;
};

// An entry of 5.5 pages, or a master list of about as many, replacing an old file of one line.
Save saveOf(const QString &kind)
{
    if (kind == QLatin1String("entry")) {
        const Entry entry = entryWithNotes(qsizetype(PageSize * 11 / 2));
        const QStringList lines(entry.fields.begin(), entry.fields.end());
        return { "Data/B-A.dat", EntryPath, bytesOfLines(lines),
            [entry] { writeEntry(fileSystem, entry); } };
    }
    // A save keeps the names of the file it replaces, so the old file's one name is listed too.
    const auto listed = [] {
        MasterList list = listOf(int(PageSize * 11 / 2 / 11));
        list.add(QStringLiteral("old"));
        return list;
    };
    return { "Data/masterlist.tvx", ListPath, bytesOfLines(listed().names()),
        [listed] { listed().save(ListPath); } };
}

} // namespace

class FaultInjectionTest : public QObject
{
    Q_OBJECT
private slots:
    void fullDiskAtEveryPointOfASave_data();
    void fullDiskAtEveryPointOfASave();
    void noInodeForTheTemporaryFile_data();
    void noInodeForTheTemporaryFile();
    void readOnlyFileSystem();
    void dataFolderRemovedWhileRunning_data();
    void dataFolderRemovedWhileRunning();
    void folderInPlaceOfAFile_data();
    void folderInPlaceOfAFile();
    void linkInPlaceOfAFile_data();
    void linkInPlaceOfAFile();
};

void FaultInjectionTest::fullDiskAtEveryPointOfASave_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("entry") << "entry";
    QTest::newRow("master list") << "master list";
}

void FaultInjectionTest::fullDiskAtEveryPointOfASave()
{
    QFETCH(QString, kind);
    Tmpfs tmpfs(64, 1000);
    if (!tmpfs.skipReason().isEmpty())
        QSKIP(qPrintable(tmpfs.skipReason()));
    const Save save = saveOf(kind);
    const qint64 needed = (save.newBytes.size() + PageSize - 1) / PageSize;
    QVERIFY(needed > 4);
    const QByteArray old = "old\r\n";

    // Free space from none to enough: every write of the new bytes can be the one that fails.
    for (qint64 free = 0; free <= needed + 1; ++free) {
        const QByteArray where = "free pages: " + QByteArray::number(free);
        WorkingFolder::write(save.file, old);
        const QList<QByteArray> before = dataListing();
        Tmpfs::leaveFreePages(free);
        if (QTest::currentTestFailed())
            return;
        const QString error = errorOf(save.save);
        if (free < needed) {
            QVERIFY2(error == QLatin1String("Stream write error"), where + ": " + error.toUtf8());
            QVERIFY2(WorkingFolder::read(save.file) == old, where);
            QVERIFY2(dataListing() == before, where);
            QVERIFY2(Tmpfs::freePages() == free,
                where + ": the temporary file's space was not given back");
        } else {
            QVERIFY2(error.isEmpty(), where + ": " + error.toUtf8());
            QVERIFY2(WorkingFolder::read(save.file) == save.newBytes, where);
            // The replaced file's page is given back, once what the save left to the thread
            // pool is done; the new file takes what its bytes need.
            QThreadPool::globalInstance()->waitForDone();
            QVERIFY2(Tmpfs::freePages() == free - needed + 1,
                where + ": the replaced file's space was not given back");
        }
        QVERIFY(::unlink("filler") == 0);
    }

    // Zero bytes need no space: a master list emptied of every name saves on a full disk.
    if (kind == QLatin1String("master list")) {
        MasterList emptied(fileSystem, English);
        emptied.load(ListPath);
        while (!emptied.names().isEmpty())
            emptied.removeAt(0);
        Tmpfs::leaveFreePages(0);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(errorOf([&] { emptied.save(ListPath); }), QString());
        QCOMPARE(WorkingFolder::read(save.file), QByteArray());
    }
}

void FaultInjectionTest::noInodeForTheTemporaryFile_data() { fullDiskAtEveryPointOfASave_data(); }

void FaultInjectionTest::noInodeForTheTemporaryFile()
{
    QFETCH(QString, kind);
    Tmpfs tmpfs(64, 64);
    if (!tmpfs.skipReason().isEmpty())
        QSKIP(qPrintable(tmpfs.skipReason()));
    const Save save = saveOf(kind);
    WorkingFolder::write(save.file, "old\r\n");
    Tmpfs::useUpInodes();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(errorOf(save.save), "Cannot create file " + save.path);
    QCOMPARE(WorkingFolder::read(save.file), QByteArray("old\r\n"));
    QCOMPARE(dataListing(), QList<QByteArray> { save.file });
}

void FaultInjectionTest::readOnlyFileSystem()
{
    Tmpfs tmpfs(64, 1000);
    if (!tmpfs.skipReason().isEmpty())
        QSKIP(qPrintable(tmpfs.skipReason()));
    const QByteArray entry = QByteArray("A\r\nB\r\n") + QByteArray("\r\n").repeated(9);
    WorkingFolder::write("Data/B-A.dat", entry);
    WorkingFolder::write("Data/masterlist.tvx", "B-A\r\n");
    QVERIFY(::mount(nullptr, QFile::encodeName(QDir::currentPath()).constData(), nullptr,
                MS_REMOUNT | MS_RDONLY, nullptr)
        == 0);

    QCOMPARE(errorOf([] { writeEntry(fileSystem, entryWithNotes(10)); }),
        "Cannot create file " + EntryPath);
    QCOMPARE(errorOf([] { listOf(3).save(ListPath); }), "Cannot create file " + ListPath);
    QCOMPARE(errorOf([] { deleteEntry(fileSystem, "B-A"); }), "Cannot delete file " + EntryPath);
    QCOMPARE(readEntry(fileSystem, "B-A")[EntryField::LastName], QString("B"));
    MasterList list(fileSystem, English);
    list.load(ListPath);
    QCOMPARE(list.names(), QStringList { "B-A" });
    QCOMPARE(WorkingFolder::read("Data/B-A.dat"), entry);
    QCOMPARE(dataListing(), (QList<QByteArray> { "Data/B-A.dat", "Data/masterlist.tvx" }));
}

void FaultInjectionTest::dataFolderRemovedWhileRunning_data()
{
    // What is left where Data was.
    QTest::addColumn<QByteArray>("left");
    QTest::newRow("nothing") << QByteArray();
    QTest::newRow("a file named Data") << QByteArray("Data");
}

void FaultInjectionTest::dataFolderRemovedWhileRunning()
{
    QFETCH(QByteArray, left);
    WorkingFolder folder;
    writeEntry(fileSystem, entryWithNotes(10));
    MasterList list = listOf(3);
    list.save(ListPath);
    QVERIFY(QDir(QStringLiteral("Data")).removeRecursively());
    if (!left.isEmpty())
        WorkingFolder::write(left, "not a folder");
    const QList<QByteArray> before = folder.listing();

    QCOMPARE(errorOf([] { writeEntry(fileSystem, entryWithNotes(10)); }),
        "Cannot create file " + EntryPath);
    QCOMPARE(errorOf([] { readEntry(fileSystem, "B-A"); }), "Cannot open file " + EntryPath);
    QCOMPARE(errorOf([] { deleteEntry(fileSystem, "B-A"); }), QString());
    QCOMPARE(errorOf([&] { list.save(ListPath); }), "Cannot create file " + ListPath);
    MasterList loaded(fileSystem, English);
    loaded.add(QStringLiteral("Kept-Name"));
    QCOMPARE(errorOf([&] { loaded.load(ListPath); }), "Cannot open file " + ListPath);
    QCOMPARE(loaded.names(), QStringList { "Kept-Name" });
    // Nothing was made anew: no Data folder, no file in the working folder.
    QCOMPARE(folder.listing(), before);
    if (!left.isEmpty())
        QCOMPARE(WorkingFolder::read(left), QByteArray("not a folder"));
}

void FaultInjectionTest::folderInPlaceOfAFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("entry") << "entry";
    QTest::newRow("master list") << "master list";
}

void FaultInjectionTest::folderInPlaceOfAFile()
{
    QFETCH(QString, kind);
    WorkingFolder folder;
    const Save save = saveOf(kind);
    QVERIFY(QDir().mkdir(QString::fromLatin1(save.file)));
    WorkingFolder::write(save.file + "/inside", "kept");
    const QList<QByteArray> before = folder.listing();

    QCOMPARE(errorOf(save.save), "Cannot create file " + save.path);
    if (kind == QLatin1String("entry")) {
        QCOMPARE(errorOf([] { readEntry(fileSystem, "B-A"); }), "Cannot open file " + save.path);
        deleteEntry(fileSystem, "B-A");
    } else {
        MasterList list = listOf(1);
        QCOMPARE(errorOf([&] { list.load(save.path); }), "Cannot open file " + save.path);
        QCOMPARE(list.names(), listOf(1).names());
    }
    QCOMPARE(folder.listing(), before);
    QCOMPARE(WorkingFolder::read(save.file + "/inside"), QByteArray("kept"));
}

void FaultInjectionTest::linkInPlaceOfAFile_data()
{
    // Where the link leads, and the permission bits the saved file must have.
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<int>("mode");
    QTest::newRow("a file outside Data") << QByteArray("../outside.dat") << 0600;
    QTest::newRow("nowhere") << QByteArray("../missing.dat") << 0644;
}

void FaultInjectionTest::linkInPlaceOfAFile()
{
    QFETCH(QByteArray, target);
    QFETCH(int, mode);
    WorkingFolder folder;
    const mode_t umask = ::umask(022);
    const auto restore = qScopeGuard([umask] { ::umask(umask); });
    WorkingFolder::write("outside.dat", "old\r\n");
    ::chmod("outside.dat", 0600);
    QVERIFY(::symlink(target.constData(), "Data/B-A.dat") == 0);

    const Entry entry = entryWithNotes(10);
    QCOMPARE(errorOf([&] { writeEntry(fileSystem, entry); }), QString());
    // The link gives way to a file of the entry's own in Data; nothing is written where it led,
    // and the file is not open to everyone because a link's own bits are rwxrwxrwx.
    struct stat st;
    QCOMPARE(::lstat("Data/B-A.dat", &st), 0);
    QVERIFY(S_ISREG(st.st_mode));
    QCOMPARE(QString::number(st.st_mode & 07777, 8), QString::number(mode, 8));
    QCOMPARE(readEntry(fileSystem, "B-A").fields, entry.fields);
    QCOMPARE(WorkingFolder::read("outside.dat"), QByteArray("old\r\n"));
    QCOMPARE(folder.listing(), (QList<QByteArray> { "Data", "Data/B-A.dat", "outside.dat" }));
}

QTEST_APPLESS_MAIN(FaultInjectionTest)
#include "fault_injection_test.moc"
