// A child process saves and deletes entries and rewrites the master list through the storage code,
// and is killed with SIGKILL at random moments. After every kill each file must be whole: its
// contents before this child ran, or contents the child wrote, which the test recomputes from the
// generation number they carry. Temporary files a kill leaves behind must never be taken for data,
// and the next writer takes them away.

#include "entry_file.h"
#include "file_system.h"
#include "master_list.h"
#include "native_files.h"
#include "text_lines.h"
#include "tovrin_error.h"
#include "working_folder.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>
#include <csignal>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

// The files as the program reaches them: one for the whole run, as the program has one.
FileSystem fileSystem;

constexpr int EntryCount = 3;
// Steps of the child, in a cycle: write entry 0, 1, 2, save the master list, delete an entry.
constexpr int CycleLength = EntryCount + 2;
// Generations of one child are child * Span + step, so each kill has a range of its own.
constexpr qint64 Span = 1'000'000'000;
const QString ListPath = QStringLiteral(".\\Data\\masterlist.tvx");
const QLocale English(QStringLiteral("en_US"));

QString lastName(int entry) { return QStringLiteral("Last%1").arg(entry); }
QByteArray entryFile(int entry) { return "Data/Last" + QByteArray::number(entry) + "-First.dat"; }

// Entry `entry` as generation `generation` writes it: large enough that a kill can land in
// the middle of writing it.
Entry entryOf(int entry, qint64 generation)
{
    Entry e;
    e[EntryField::FirstName] = QStringLiteral("First");
    e[EntryField::LastName] = lastName(entry);
    e[EntryField::AddressLine1] = QString::number(generation);
    QStringList notes;
    for (int k = 0; k < 400; ++k)
        notes.append(QStringLiteral("note %1 of generation %2 for entry %3")
                         .arg(k)
                         .arg(generation)
                         .arg(entry));
    e[EntryField::Notes] = notes.join(QStringLiteral("\r\n"));
    return e;
}

MasterList listOf(qint64 generation)
{
    MasterList list(fileSystem, English);
    for (int entry = 0; entry < EntryCount; ++entry)
        list.add(lastName(entry) + QStringLiteral("-First"));
    list.add(QStringLiteral("Generation-%1").arg(generation));
    for (int k = 0; k < 500; ++k)
        list.add(QStringLiteral("Pad-%1-%2").arg(k).arg(generation));
    return list;
}

// Replaces the master list file with the list of `generation`. A save keeps the names of the file
// it replaces unless they are removed, so the list first reads the file and removes them all.
void saveListOf(qint64 generation)
{
    MasterList list(fileSystem, English);
    if (fileSystem.native().isRegularFile(ListPath))
        list.load(ListPath);
    while (!list.names().isEmpty())
        list.removeAt(0);
    const MasterList wanted = listOf(generation);
    for (const QString &name : wanted.names())
        list.add(name);
    list.save(ListPath);
}

// The child: runs the steps from `first` on until it is killed, telling `ready` once the first
// step is done. Never returns.
[[noreturn]] void runChild(qint64 child, qint64 first, int ready)
{
    try {
        for (qint64 step = first;; ++step) {
            const qint64 generation = child * Span + step;
            const int at = int(step % CycleLength);
            if (at < EntryCount)
                writeEntry(fileSystem, entryOf(at, generation));
            else if (at == EntryCount)
                saveListOf(generation);
            else
                deleteEntry(fileSystem, entryOf(int(step / CycleLength % EntryCount), 0).name());
            if (step == first) {
                (void)!::write(ready, "!", 1);
                ::close(ready);
            }
        }
    } catch (const TovrinError &error) {
        std::fprintf(stderr, "child failed: %s\n", error.what());
    }
    ::_exit(3);
}

// The generation that the file of entry `entry`, holding `bytes`, carries when they are whole
// contents the child wrote, else -1.
qint64 entryGeneration(int entry, const QByteArray &bytes)
{
    // Through the real read, from the file itself.
    Entry read;
    try {
        read = readEntry(fileSystem, entryOf(entry, 0).name());
    } catch (const TovrinError &) {
        return -1;
    }
    bool ok = false;
    const qint64 generation = read[EntryField::AddressLine1].toLongLong(&ok);
    if (!ok)
        return -1;
    const Entry expected = entryOf(entry, generation);
    const QStringList expectedLines(expected.fields.begin(), expected.fields.end());
    return read.fields == expected.fields && bytesOfLines(expectedLines) == bytes ? generation : -1;
}

qint64 listGeneration(const QByteArray &bytes)
{
    // Through the real load, from the file itself.
    MasterList loaded(fileSystem, English);
    loaded.load(ListPath);
    for (const QString &name : loaded.names()) {
        if (!name.startsWith(QStringLiteral("Generation-")))
            continue;
        bool ok = false;
        const qint64 generation = name.sliced(11).toLongLong(&ok);
        const MasterList expected = listOf(generation);
        if (ok && loaded.names() == expected.names() && bytesOfLines(expected.names()) == bytes)
            return generation;
    }
    return -1;
}

QList<QByteArray> temporaries(const QList<QByteArray> &listing)
{
    QList<QByteArray> found;
    for (const QByteArray &path : listing)
        if (path.startsWith("Data/.tovrin-"))
            found.append(path);
    return found;
}

void pause(qint64 microseconds)
{
    const timespec delay { time_t(microseconds / 1'000'000),
        long(microseconds % 1'000'000 * 1000) };
    ::nanosleep(&delay, nullptr);
}

} // namespace

class CrashSafetyTest : public QObject
{
    Q_OBJECT
private slots:
    void killedSavesLeaveOldOrNewFiles();
};

void CrashSafetyTest::killedSavesLeaveOldOrNewFiles()
{
    WorkingFolder folder;
    const quint32 seed = 20261222;
    QRandomGenerator random(seed);
    const QRegularExpression temporaryName(QStringLiteral("^Data/\\.tovrin-[A-Za-z0-9]{6}$"));

    QList<QByteArray> files;
    for (int entry = 0; entry < EntryCount; ++entry)
        files.append(entryFile(entry));
    files.append("Data/masterlist.tvx");
    QList<QByteArray> before(files.size()); // the contents before the current child ran
    QList<bool> existed(files.size(), false);
    QList<bool> changed(files.size(), false);
    int killsLeavingTemporaries = 0;

    for (qint64 child = 1; child <= 200; ++child) {
        const QByteArray where
            = "child " + QByteArray::number(child) + ", seed " + QByteArray::number(seed);
        int ready[2];
        QVERIFY(::pipe(ready) == 0);
        const qint64 first = random.bounded(CycleLength);
        const pid_t pid = ::fork();
        QVERIFY(pid >= 0);
        if (pid == 0) {
            ::close(ready[0]);
            runChild(child, first, ready[1]);
        }
        ::close(ready[1]);
        char byte = 0;
        const bool started = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        if (started)
            pause(random.bounded(12000));
        ::kill(pid, SIGKILL);
        int status = 0;
        QCOMPARE(::waitpid(pid, &status, 0), pid);
        QVERIFY2(started && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL,
            where + ": the child stopped by itself");

        for (qsizetype f = 0; f < files.size(); ++f) {
            const bool exists = WorkingFolder::exists(files[f]);
            const QByteArray now = WorkingFolder::read(files[f]);
            const QByteArray what = where + ", " + files[f];
            if (exists == existed[f] && now == before[f])
                continue; // old
            changed[f] = true;
            existed[f] = exists;
            before[f] = now;
            if (!exists) {
                QVERIFY2(f < EntryCount, what + " is gone");
                continue; // deleted
            }
            const qint64 generation
                = f < EntryCount ? entryGeneration(int(f), now) : listGeneration(now);
            // New: whole contents this child wrote for this file.
            QVERIFY2(generation / Span == child, what + " is neither old nor new contents");
            QVERIFY2(generation % Span % CycleLength == (f < EntryCount ? f : EntryCount),
                what + " holds another file's contents");
        }
        for (const QByteArray &path : folder.listing())
            QVERIFY2(path == "Data" || files.contains(path)
                    || temporaryName.match(QString::fromLatin1(path)).hasMatch(),
                where + ": unexpected file " + path);
        // Each child is the next writer after a kill: it takes what the kills before it left.
        const qsizetype left = temporaries(folder.listing()).size();
        QVERIFY2(left <= 1, where + ": temporaries of earlier kills are still there");
        killsLeavingTemporaries += left > 0;
    }
    QVERIFY2(!changed.contains(false), "a file was never rewritten: the kills came too early");
    QVERIFY2(killsLeavingTemporaries > 0, "no kill came while a file was being written");

    // Temporaries left by the kills are no data: no name leads to them, later reads do not take
    // them up, and the next write takes them away.
    const qint64 generation = 201 * Span;
    for (int entry = 0; entry < EntryCount; ++entry) {
        const Entry e = entryOf(entry, generation + entry);
        QCOMPARE(fileSystem.native().nativePath(entryPath(e.name())).value_or("refused"),
            entryFile(entry));
        writeEntry(fileSystem, e);
        QCOMPARE(readEntry(fileSystem, e.name()).fields, e.fields);
    }
    saveListOf(generation);
    MasterList loaded(fileSystem, English);
    loaded.load(QStringLiteral(".\\data\\MASTERLIST.TVX"));
    QCOMPARE(loaded.names(), listOf(generation).names());
    QCOMPARE(temporaries(folder.listing()), QList<QByteArray>());
}

QTEST_APPLESS_MAIN(CrashSafetyTest)
#include "crash_safety_test.moc"
