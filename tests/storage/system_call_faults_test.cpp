// Saves and deletions with one call to the system failing on the way, as a failing, full or
// read-only disk makes it fail: the call is failed through the file layer's table of calls, so no
// root and no disk of its own are needed. Every call of each operation fails in turn, with each
// error a disk gives; whatever fails, the user is told, and nothing is left that no list names.
#include "entry_file.h"
#include "error_of.h"
#include "file_system.h"
#include "master_list.h"
#include "running_window.h"
#include "system_calls.h"
#include "window_resources.h"
#include "working_folder.h"

#include <QLineEdit>
#include <QScopeGuard>
#include <QThreadPool>
#include <QtTest>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QLocale English("en_US");
const QString EntryPath = QStringLiteral(".\\Data\\B-A.dat");
const QString ListPath = QStringLiteral(".\\Data\\masterlist.tvx");
const QList<int> DiskErrors = { EIO, ENOSPC, EDQUOT, EROFS };

Entry entryWithNotes(const QString &notes)
{
    Entry entry;
    entry[EntryField::FirstName] = QStringLiteral("A");
    entry[EntryField::LastName] = QStringLiteral("B");
    entry[EntryField::Notes] = notes;
    return entry;
}

const QByteArray OldEntry = "A\r\nB\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nold\r\n";
const QByteArray NewEntry = "A\r\nB\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nnew\r\n";
const QByteArray OtherEntry = "Jane\r\nAdams\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n";

// The files below the working folder that are no one's: temporaries a save left.
QList<QByteArray> temporaries(const WorkingFolder &folder)
{
    QList<QByteArray> left;
    for (const QByteArray &path : folder.listing()) {
        if (path.startsWith("Data/.tovrin-"))
            left.append(path);
    }
    return left;
}

// The entry files in Data that neither the master list file nor `list` (whose changes the next
// save writes) names.
QStringList unlisted(const WorkingFolder &folder, const MasterList &list)
{
    const QByteArray file = WorkingFolder::exists("Data/masterlist.tvx")
        ? WorkingFolder::read("Data/masterlist.tvx")
        : QByteArray();
    QStringList found;
    for (const QByteArray &path : folder.listing()) {
        if (!path.startsWith("Data/") || !path.endsWith(".dat"))
            continue;
        const QByteArray name = path.sliced(5, path.size() - 9);
        if (!file.contains(name + "\r\n") && list.indexOf(QString::fromUtf8(name)) < 0)
            found.append(QString::fromUtf8(name));
    }
    return found;
}

// One operation of the window on Data, as its handler does it, with the files it starts from
// and the files it leaves when it is whole.
struct Operation
{
    QByteArray list;
    QList<std::pair<QByteArray, QByteArray>> files;
    // Changes the files once the list is loaded: another writer, whose names a save keeps.
    std::function<void()> meanwhile;
    // The handler's steps; a step that raises ends it.
    std::function<void(FileSystem &, MasterList &)> steps;
    QByteArray listAfter;
    QList<std::pair<QByteArray, QByteArray>> filesAfter;
};

Operation operationNamed(const QString &name)
{
    const std::pair<QByteArray, QByteArray> adams { "Data/Adams-Jane.dat", OtherEntry };
    const auto save = [](FileSystem &files, MasterList &list) {
        const Entry entry = entryWithNotes("new");
        writeEntry(files, entry);
        list.add(entry.name());
        list.save(ListPath);
    };
    if (name == QLatin1String("save"))
        return { "Adams-Jane\r\n", { adams }, {}, save, "Adams-Jane\r\nB-A\r\n",
            { adams, { "Data/B-A.dat", NewEntry } } };
    if (name == QLatin1String("save again"))
        return { "Adams-Jane\r\nB-A\r\n", { adams, { "Data/B-A.dat", OldEntry } }, {}, save,
            "Adams-Jane\r\nB-A\r\n", { adams, { "Data/B-A.dat", NewEntry } } };
    if (name == QLatin1String("save that merges"))
        return { "Adams-Jane\r\n", { adams },
            [] {
                WorkingFolder::write("Data/Cole-Carl.dat", OtherEntry);
                WorkingFolder::write("Data/.outside", "Adams-Jane\r\nCole-Carl\r\n");
                QCOMPARE(::rename("Data/.outside", "Data/masterlist.tvx"), 0);
            },
            save, "Adams-Jane\r\nB-A\r\nCole-Carl\r\n",
            { adams, { "Data/B-A.dat", NewEntry }, { "Data/Cole-Carl.dat", OtherEntry } } };
    // A deletion: the entry file removed, then the name, then the list saved.
    return { "Adams-Jane\r\nB-A\r\n", { adams, { "Data/B-A.dat", OldEntry } }, {},
        [](FileSystem &files, MasterList &list) {
            deleteEntry(files, "B-A");
            list.removeAt(list.indexOf("B-A"));
            list.save(ListPath);
        },
        "Adams-Jane\r\n", { adams } };
}

// The operation in a fresh folder, with `fault` planned once the list is loaded: the error it
// ended with. `check` then looks at the folder and the list.
QString runOnce(const Operation &operation, SystemCalls &calls,
    const std::function<void(SystemCalls &)> &fault,
    const std::function<void(const WorkingFolder &, FileSystem &, MasterList &)> &check)
{
    WorkingFolder folder;
    WorkingFolder::write("Data/masterlist.tvx", operation.list);
    for (const auto &[path, bytes] : operation.files)
        WorkingFolder::write(path, bytes);
    calls.reset();
    FileSystem files(calls);
    MasterList list(files, English);
    list.load(ListPath);
    if (operation.meanwhile)
        operation.meanwhile();
    fault(calls);
    const QString error = errorOf([&] { operation.steps(files, list); });
    // A file let go of in the background is closed through the calls too.
    QThreadPool::globalInstance()->waitForDone();
    check(folder, files, list);
    return error;
}

bool isWhole(const Operation &operation, const WorkingFolder &folder)
{
    QList<QByteArray> expected { "Data", "Data/masterlist.tvx" };
    for (const auto &[path, bytes] : operation.filesAfter) {
        expected.append(path);
        if (!WorkingFolder::exists(path) || WorkingFolder::read(path) != bytes)
            return false;
    }
    std::sort(expected.begin(), expected.end());
    return WorkingFolder::read("Data/masterlist.tvx") == operation.listAfter
        && folder.listing() == expected;
}

} // namespace

class SystemCallFaultsTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void aSaveWithOneCallFailing_data();
    void aSaveWithOneCallFailing();
    void everyCallFailingInTurn_data();
    void everyCallFailingInTurn();
    void aSaveWhoseFolderCannotBeSynced();
    void aDeletionWhoseFileCannotBeRemoved();
    void temporariesOfARunningWriterStay();
};

void SystemCallFaultsTest::initTestCase() { loadWindowResources(); }

void SystemCallFaultsTest::aSaveWithOneCallFailing_data()
{
    QTest::addColumn<int>("call");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("message");

    // The steps of an entry's save: its temporary made, written, synced, closed, renamed, and
    // the folder synced.
    QTest::newRow("mkostemp EROFS")
        << int(SystemCalls::Mkostemp) << EROFS << "Cannot create file " + EntryPath;
    QTest::newRow("write ENOSPC") << int(SystemCalls::Write) << ENOSPC
                                  << QStringLiteral("Stream write error");
    QTest::newRow("write EDQUOT") << int(SystemCalls::Write) << EDQUOT
                                  << QStringLiteral("Stream write error");
    QTest::newRow("fsync EIO") << int(SystemCalls::Fsync) << EIO
                               << "Cannot create file " + EntryPath;
    QTest::newRow("close EIO") << int(SystemCalls::Close) << EIO
                               << QStringLiteral("Stream write error");
    QTest::newRow("rename EIO") << int(SystemCalls::Rename) << EIO
                                << "Cannot create file " + EntryPath;
}

void SystemCallFaultsTest::aSaveWithOneCallFailing()
{
    QFETCH(int, call);
    QFETCH(int, error);
    QFETCH(QString, message);
    WorkingFolder folder;
    WorkingFolder::write("Data/B-A.dat", OldEntry);
    SystemCalls calls;
    FileSystem files(calls);

    // The first of its kind that the save makes fails.
    calls.failCall(SystemCalls::Call(call), 1, error);
    QCOMPARE(errorOf([&] { writeEntry(files, entryWithNotes("new")); }), message);
    QCOMPARE(WorkingFolder::read("Data/B-A.dat"), OldEntry);
    QCOMPARE(temporaries(folder), QList<QByteArray>());

    // The disk mended, the next save goes through.
    calls.reset();
    QCOMPARE(errorOf([&] { writeEntry(files, entryWithNotes("new")); }), QString());
    QCOMPARE(WorkingFolder::read("Data/B-A.dat"), NewEntry);
    QCOMPARE(temporaries(folder), QList<QByteArray>());

    // The master list's save goes the same way, and keeps its change for the next one.
    MasterList list(files, English);
    list.add("B-A");
    calls.failCall(SystemCalls::Call(call), 1, error);
    QCOMPARE(errorOf([&] { list.save(ListPath); }), QString(message).replace(EntryPath, ListPath));
    QVERIFY(!WorkingFolder::exists("Data/masterlist.tvx"));
    QCOMPARE(temporaries(folder), QList<QByteArray>());
    calls.reset();
    list.save(ListPath);
    QCOMPARE(WorkingFolder::read("Data/masterlist.tvx"), QByteArray("B-A\r\n"));
}

void SystemCallFaultsTest::everyCallFailingInTurn_data()
{
    QTest::addColumn<QString>("operation");
    for (const char *name : { "save", "save again", "save that merges", "deletion" })
        QTest::newRow(name) << QString::fromLatin1(name);
}

void SystemCallFaultsTest::everyCallFailingInTurn()
{
    QFETCH(QString, operation);
    const Operation op = operationNamed(operation);
    SystemCalls calls;

    // The calls the operation makes when nothing fails, and what it then leaves.
    std::array<int, SystemCalls::CallCount> made {};
    const QString clean = runOnce(
        op, calls, [](SystemCalls &) {},
        [&](const WorkingFolder &folder, FileSystem &, MasterList &) {
            for (int call = 0; call < SystemCalls::CallCount; ++call)
                made[std::size_t(call)] = calls.count(SystemCalls::Call(call));
            QVERIFY(isWhole(op, folder));
        });
    QCOMPARE(clean, QString());
    QVERIFY(made[SystemCalls::Fsync] > 0);

    const QStringList messages { "Cannot create file " + EntryPath,
        "Cannot create file " + ListPath, "Cannot open file " + ListPath,
        "Cannot delete file " + EntryPath, QStringLiteral("Stream write error") };
    int failures = 0;
    for (int call = 0; call < SystemCalls::CallCount; ++call) {
        for (int nth = 1; nth <= made[std::size_t(call)]; ++nth) {
            for (const int error : DiskErrors) {
                const QByteArray where = QByteArray(SystemCalls::nameOf(SystemCalls::Call(call)))
                    + " #" + QByteArray::number(nth) + " failing with " + strerrorname_np(error);
                const QString told = runOnce(
                    op, calls,
                    [&](SystemCalls &plan) { plan.failCall(SystemCalls::Call(call), nth, error); },
                    [&](const WorkingFolder &folder, FileSystem &files, MasterList &list) {
                        QVERIFY2(temporaries(folder).isEmpty(), where + ": a temporary is left");
                        QVERIFY2(unlisted(folder, list).isEmpty(),
                            where + ": an entry file no list names: "
                                + unlisted(folder, list).join(u' ').toUtf8());
                        const QString again = errorOf([&] {
                            // The next run completes it: Save or Delete once more, the disk mended.
                            calls.reset();
                            if (operation != QLatin1String("deletion"))
                                op.steps(files, list);
                            else if (list.indexOf("B-A") >= 0)
                                op.steps(files, list);
                            else
                                list.save(ListPath);
                        });
                        QVERIFY2(
                            again.isEmpty(), where + ": the next run failed: " + again.toUtf8());
                        QVERIFY2(isWhole(op, folder), where + ": the next run left it unfinished");
                        QVERIFY2(temporaries(folder).isEmpty(), where + ": a temporary is left");
                    });
                if (QTest::currentTestFailed())
                    return;
                if (told.isEmpty()) {
                    QVERIFY2(call != SystemCalls::Fsync && call != SystemCalls::Fdatasync,
                        where + ": success after a failed sync");
                } else {
                    ++failures;
                    QVERIFY2(messages.contains(told), where + ": told " + told.toUtf8());
                }
            }
        }
    }
    QVERIFY(failures > 0);
}

void SystemCallFaultsTest::aSaveWhoseFolderCannotBeSynced()
{
    WorkingFolder folder;
    WorkingFolder::write("Data/masterlist.tvx", "Adams-Jane\r\n");
    WorkingFolder::write("Data/Adams-Jane.dat", OtherEntry);
    SystemCalls calls;
    RunningWindow window(calls);
    window.click("ButtonNew");
    child<QLineEdit>(window.form, "EditFirstName")->setText("A");
    child<QLineEdit>(window.form, "EditLastName")->setText("B");
    // An entry's save syncs the new file, then its folder: that is the second sync.
    calls.failCall(SystemCalls::Fsync, 2, EIO);
    window.click("ButtonSave");

    QCOMPARE(window.messages.errors, QStringList { "Cannot create file " + EntryPath });
    QCOMPARE(window.messages.messages, QStringList());
    // Still Editing, the name list unchanged, and no file that no list names.
    QVERIFY(child<QPushButton>(window.form, "ButtonSave")->isEnabled());
    QCOMPARE(window.rows(), 1);
    QCOMPARE(folder.listing(),
        (QList<QByteArray> { "Data", "Data/Adams-Jane.dat", "Data/masterlist.tvx" }));

    // Once the disk is mended, Save goes through.
    window.click("ButtonSave");
    QCOMPARE(window.messages.errors.size(), 1);
    QCOMPARE(window.rows(), 2);
    QCOMPARE(WorkingFolder::read("Data/masterlist.tvx"), QByteArray("Adams-Jane\r\nB-A\r\n"));
}

void SystemCallFaultsTest::aDeletionWhoseFileCannotBeRemoved()
{
    WorkingFolder folder;
    WorkingFolder::write("Data/masterlist.tvx", "Adams-Jane\r\nBrown-Bob\r\n");
    WorkingFolder::write("Data/Adams-Jane.dat", OtherEntry);
    WorkingFolder::write(
        "Data/Brown-Bob.dat", "Bob\r\nBrown\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n");
    SystemCalls calls;
    RunningWindow window(calls);
    window.clickName(1);
    QCOMPARE(window.messages.errors, QStringList());

    for (const int error : { EIO, EROFS }) {
        calls.failCall(SystemCalls::Unlink, 1, error);
        window.deleteSelected();
        QCOMPARE(window.messages.errors.last(),
            QStringLiteral("Cannot delete file .\\Data\\Brown-Bob.dat"));
        // Nothing after the failed step ran: no word of a deletion, the name listed in the window
        // and in the file, and its file still there.
        QCOMPARE(window.messages.messages, QStringList());
        QCOMPARE(window.rows(), 2);
        QCOMPARE(window.itemText(1), QStringLiteral("Brown-Bob"));
        QCOMPARE(
            WorkingFolder::read("Data/masterlist.tvx"), QByteArray("Adams-Jane\r\nBrown-Bob\r\n"));
        QVERIFY(WorkingFolder::exists("Data/Brown-Bob.dat"));
    }

    // A later deletion can succeed.
    calls.reset();
    window.clickName(1);
    window.deleteSelected();
    QCOMPARE(window.messages.errors.size(), 2);
    QCOMPARE(window.messages.messages, QStringList { "Brown-Bob has been deleted." });
    QCOMPARE(window.rows(), 1);
    QCOMPARE(WorkingFolder::read("Data/masterlist.tvx"), QByteArray("Adams-Jane\r\n"));
    QCOMPARE(folder.listing(),
        (QList<QByteArray> { "Data", "Data/Adams-Jane.dat", "Data/masterlist.tvx" }));
}

void SystemCallFaultsTest::temporariesOfARunningWriterStay()
{
    // A writer that is writing its temporary file holds a lock on it; one that died holds none.
    WorkingFolder folder;
    WorkingFolder::write("Data/.tovrin-AbCdEf", "being written");
    WorkingFolder::write("Data/.tovrin-GhIjKl", "left by a writer that died");
    // A contact may have a name like a temporary file's; its file ends in ".dat", as every one.
    WorkingFolder::write("Data/.tovrin-GhIjKl.dat", "a contact's file");
    // Another process holds the lock, and says so once it does.
    int ready[2];
    QCOMPARE(::pipe(ready), 0);
    const pid_t holder = ::fork();
    QVERIFY(holder >= 0);
    if (holder == 0) {
        const int own = ::open("Data/.tovrin-AbCdEf", O_RDONLY | O_CLOEXEC);
        if (own >= 0 && ::flock(own, LOCK_EX) == 0)
            (void)!::write(ready[1], "!", 1);
        ::pause();
        ::_exit(0);
    }
    auto stop = qScopeGuard([holder] {
        ::kill(holder, SIGKILL);
        ::waitpid(holder, nullptr, 0);
    });
    ::close(ready[1]);
    char byte = 0;
    QCOMPARE(::read(ready[0], &byte, 1), ssize_t(1));
    ::close(ready[0]);

    FileSystem files;
    writeEntry(files, entryWithNotes("new"));
    QCOMPARE(temporaries(folder),
        (QList<QByteArray> { "Data/.tovrin-AbCdEf", "Data/.tovrin-GhIjKl.dat" }));
    QCOMPARE(WorkingFolder::read("Data/.tovrin-AbCdEf"), QByteArray("being written"));

    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    stop.dismiss();
    MasterList list(files, English);
    list.add("B-A");
    list.save(ListPath);
    QCOMPARE(temporaries(folder), QList<QByteArray> { "Data/.tovrin-GhIjKl.dat" });
    QCOMPARE(WorkingFolder::read("Data/.tovrin-GhIjKl.dat"), QByteArray("a contact's file"));
}

QTEST_MAIN(SystemCallFaultsTest)
#include "system_call_faults_test.moc"
