// An import of 50 cards with one call to the system failing, for every call of the kinds an
// import makes, in turn, with the error a failing, full or read-only disk gives: it either
// succeeds whole, or fails; a failed sync is never a success; every listed name has its file,
// whole; no entry file is left that no list names; and the next import, the disk mended,
// completes it and leaves no temporary. An export the same way.

#include "export_run.h"
#include "file_system.h"
#include "import_run.h"
#include "master_list.h"
#include "system_calls.h"
#include "working_folder.h"

#include <QDir>
#include <QtTest>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int Count = 50;
const QString ListPath = QStringLiteral(".\\Data\\masterlist.tvx");

QByteArray cards()
{
    QByteArray bytes;
    for (int k = 0; k < Count; ++k) {
        const QByteArray n = QByteArray::number(k);
        bytes += "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Last" + n + ";First" + n + ";;;\r\nTEL:555 " + n
            + "\r\nEND:VCARD\r\n";
    }
    return bytes;
}

QByteArray entryFileOf(const QString &name)
{
    const QByteArray n = name.sliced(4, name.indexOf(u'-') - 4).toLatin1();
    return "First" + n + "\r\nLast" + n + "\r\n\r\n\r\n\r\n\r\n\r\n555 " + n + "\r\n\r\n\r\n\r\n";
}

// An import of cards.vcf, its lines (what it imported, what failed) not shown; what it says on
// standard error, where given, kept there.
int import(FileSystem &files, QByteArray *errors = nullptr)
{
    ImportOptions options;
    options.files = { "cards.vcf" };
    std::fflush(stdout);
    const int shown = ::dup(STDOUT_FILENO);
    const int none = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(none, STDOUT_FILENO);
    ::close(none);
    std::fflush(stderr);
    const int said = ::dup(STDERR_FILENO);
    const int kept
        = errors ? ::open("errors.txt", O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600) : -1;
    if (errors)
        ::dup2(kept, STDERR_FILENO);
    const int status = ImportRun(files, options).run();
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(shown, STDOUT_FILENO);
    ::close(shown);
    ::dup2(said, STDERR_FILENO);
    ::close(said);
    if (errors) {
        ::close(kept);
        *errors = WorkingFolder::read("errors.txt");
    }
    return status;
}

QStringList listed()
{
    FileSystem files;
    MasterList list(files);
    list.load(ListPath);
    return list.names();
}

// The names of the entry files in Data, and whether a temporary is there.
QStringList entryFiles(bool *temporaries = nullptr)
{
    QStringList names;
    for (const QString &file : QDir("Data").entryList(QDir::Files | QDir::Hidden)) {
        if (file.endsWith(".dat"))
            names.append(file.chopped(4));
        else if (temporaries && file.startsWith(".tovrin-"))
            *temporaries = true;
    }
    return names;
}

} // namespace

class ImportFaultsTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void oneCallFailing_data();
    void oneCallFailing();
    void exportWithOneCallFailing_data();
    void exportWithOneCallFailing();
    void aLockFileLeftIsReported_data();
    void aLockFileLeftIsReported();
};

void ImportFaultsTest::initTestCase() { qputenv("LANGUAGE", "C"); }

void ImportFaultsTest::oneCallFailing_data()
{
    QTest::addColumn<int>("call");
    QTest::addColumn<int>("error");
    const QList<std::pair<SystemCalls::Call, int>> kinds = {
        { SystemCalls::Open, EIO },
        { SystemCalls::Open, EROFS },
        { SystemCalls::Read, EIO },
        { SystemCalls::Write, ENOSPC },
        { SystemCalls::Write, EDQUOT },
        { SystemCalls::Fsync, EIO },
        { SystemCalls::Syncfs, EIO },
        { SystemCalls::Rename, EIO },
        { SystemCalls::Rename, EROFS },
        { SystemCalls::Close, EIO },
        { SystemCalls::Flock, EIO },
        { SystemCalls::Mkostemp, ENOSPC },
        { SystemCalls::Fchmod, EROFS },
        { SystemCalls::Unlink, EIO },
    };
    for (const auto &[call, error] : kinds) {
        QTest::addRow("%s %s", SystemCalls::nameOf(call), std::strerror(error))
            << int(call) << error;
    }
}

void ImportFaultsTest::oneCallFailing()
{
    QFETCH(int, call);
    QFETCH(int, error);
    // How many calls of the kind a whole import makes.
    int made = 0;
    {
        WorkingFolder folder;
        WorkingFolder::write("Data/masterlist.tvx", "");
        WorkingFolder::write("cards.vcf", cards());
        SystemCalls calls;
        FileSystem files(calls);
        QCOMPARE(import(files), 0);
        made = calls.count(SystemCalls::Call(call));
    }
    for (int nth = 1; nth <= made; ++nth) {
        WorkingFolder folder;
        WorkingFolder::write("Data/masterlist.tvx", "");
        WorkingFolder::write("cards.vcf", cards());
        int status = -1;
        {
            SystemCalls calls;
            FileSystem files(calls);
            calls.failCall(SystemCalls::Call(call), nth, error);
            status = import(files);
        }
        const QByteArray where = QByteArray(SystemCalls::nameOf(SystemCalls::Call(call))) + " #"
            + QByteArray::number(nth) + " of " + QByteArray::number(made);
        if (call == SystemCalls::Fsync || call == SystemCalls::Syncfs)
            QVERIFY2(status == 1, where.constData());
        const QStringList names = listed();
        if (status == 0)
            QVERIFY2(names.size() == Count, where.constData());
        // Every listed name has its file, whole, and no file is there that no list names.
        QStringList files = entryFiles();
        files.sort();
        QStringList sorted = names;
        sorted.sort();
        QVERIFY2(files == sorted, where.constData());
        for (const QString &name : names)
            QVERIFY2(WorkingFolder::read(QFile::encodeName("Data/" + name + ".dat"))
                    == entryFileOf(name),
                where.constData());
        // The disk mended, the next import completes it and leaves nothing behind.
        FileSystem files2;
        QVERIFY2(import(files2) == 0, where.constData());
        bool temporaries = false;
        QVERIFY2(entryFiles(&temporaries).size() == Count && listed().size() == Count,
            where.constData());
        QVERIFY2(!temporaries, where.constData());
    }
}

void ImportFaultsTest::exportWithOneCallFailing_data()
{
    QTest::addColumn<int>("call");
    QTest::addColumn<int>("error");
    const QList<std::pair<SystemCalls::Call, int>> kinds = {
        { SystemCalls::Open, EIO },
        { SystemCalls::Read, EIO },
        { SystemCalls::Write, ENOSPC },
        { SystemCalls::Fsync, EIO },
        { SystemCalls::Rename, EROFS },
        { SystemCalls::Close, EIO },
        { SystemCalls::Mkostemp, EDQUOT },
    };
    for (const auto &[call, error] : kinds) {
        QTest::addRow("%s %s", SystemCalls::nameOf(call), std::strerror(error))
            << int(call) << error;
    }
}

// An export over an older file: either the whole new file and success, or a failure and the old
// file, or the new one without the entries that could not be read (or, when only the folder's
// sync failed, the whole new one); a failed sync is never a success.
void ImportFaultsTest::exportWithOneCallFailing()
{
    QFETCH(int, call);
    QFETCH(int, error);
    const auto exportCsv = [](FileSystem &files) {
        std::fflush(stderr);
        const int shown = ::dup(STDERR_FILENO);
        const int none = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(none, STDERR_FILENO);
        ::close(none);
        const int status = ExportRun(files, ExportFormat::Csv, "out.csv").run();
        std::fflush(stderr);
        ::dup2(shown, STDERR_FILENO);
        ::close(shown);
        return status;
    };
    WorkingFolder folder;
    WorkingFolder::write("Data/masterlist.tvx", "");
    WorkingFolder::write("cards.vcf", cards());
    {
        FileSystem files;
        QCOMPARE(import(files), 0);
    }
    int made = 0;
    QByteArray expected;
    {
        SystemCalls calls;
        FileSystem files(calls);
        QCOMPARE(exportCsv(files), 0);
        made = calls.count(SystemCalls::Call(call));
        expected = WorkingFolder::read("out.csv");
    }
    QVERIFY(expected.count("\r\n") == Count + 1);
    for (int nth = 1; nth <= made; ++nth) {
        WorkingFolder::write("out.csv", "old");
        SystemCalls calls;
        FileSystem files(calls);
        calls.failCall(SystemCalls::Call(call), nth, error);
        const int status = exportCsv(files);
        const QByteArray where = QByteArray(SystemCalls::nameOf(SystemCalls::Call(call))) + " #"
            + QByteArray::number(nth) + " of " + QByteArray::number(made);
        const QByteArray now = WorkingFolder::read("out.csv");
        if (call == SystemCalls::Fsync)
            QVERIFY2(status == 1, where.constData());
        // An entry that cannot be read is named and left out; the others are written.
        bool partOfExpected = true;
        for (const QByteArray &line : now.split('\n'))
            partOfExpected = partOfExpected && expected.contains(line);
        QVERIFY2(status == 0 ? now == expected : now == "old" || partOfExpected, where.constData());
        for (const QByteArray &path : folder.listing())
            QVERIFY2(!path.contains(".tovrin-"), where.constData());
    }
}

void ImportFaultsTest::aLockFileLeftIsReported_data()
{
    QTest::addColumn<int>("error");
    QTest::newRow("EIO") << EIO;
    QTest::newRow("EROFS") << EROFS;
}

// The batch's lock file is the last file an import that succeeds removes. When it cannot be, the
// import has still done its work (exit 0), and says which file stays; the next writer that takes
// the folder's lock, a window's Save among them, removes it.
void ImportFaultsTest::aLockFileLeftIsReported()
{
    QFETCH(int, error);
    WorkingFolder folder;
    WorkingFolder::write("Data/masterlist.tvx", "");
    WorkingFolder::write("cards.vcf", cards());
    int unlinks = 0;
    {
        SystemCalls calls;
        FileSystem files(calls);
        QCOMPARE(import(files), 0);
        unlinks = calls.count(SystemCalls::Unlink);
    }
    QCOMPARE(unlinks, 1);
    WorkingFolder::write("Data/masterlist.tvx", "");
    for (const QString &file : QDir("Data").entryList({ "*.dat" }, QDir::Files))
        QVERIFY(QFile::remove("Data/" + file));
    QByteArray errors;
    {
        SystemCalls calls;
        FileSystem files(calls);
        calls.failCall(SystemCalls::Unlink, 1, error);
        QCOMPARE(import(files, &errors), 0);
    }
    const QStringList left = QDir("Data").entryList({ ".tovrin-*" }, QDir::Files | QDir::Hidden);
    QCOMPARE(left.size(), 1);
    QVERIFY(left[0].startsWith(".tovrin-batch-"));
    QCOMPARE(QString::fromLocal8Bit(errors),
        QStringLiteral("tovrin-cards: cannot remove Data/%1: %2; the next writer in Data removes "
                       "it\n")
            .arg(left[0], QString::fromLocal8Bit(std::strerror(error))));
    QCOMPARE(listed().size(), Count);

    FileSystem files;
    MasterList list(files);
    list.load(ListPath);
    list.save(ListPath);
    QCOMPARE(QDir("Data").entryList({ ".tovrin-*" }, QDir::Files | QDir::Hidden), QStringList());
    QCOMPARE(entryFiles().size(), Count);
}

QTEST_GUILESS_MAIN(ImportFaultsTest)
#include "import_faults_test.moc"
