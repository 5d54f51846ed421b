// The real main window on the offscreen platform, in the working folder it is started in.
//   tovrin_bench_window startup       time from the start of main to the window shown
//   tovrin_bench_window memory        VmRSS and VmHWM once the window is shown and ready to save
//   tovrin_bench_window save ROUNDS   New Entry, a name typed, Save pressed: each Save timed
//                                     until its files are complete (the press handled), and then
//                                     the drawing of the window that follows it, each followed by
//                                     the I/O floor for the two files it just wrote, the entry
//                                     file and then the master list file
//   tovrin_bench_window delete ROUNDS an item selected, Delete pressed: each deletion timed as a
//                                     Save, each followed by the I/O floor for the master list
//                                     file just written, the only bytes a deletion writes
//   tovrin_bench_window typeahead ROUNDS
//                                     the first name selected, then a letter typed into the list:
//                                     the time until the selection moves to the first name that
//                                     begins with the last name's first letter (the farthest the
//                                     search can go), its entry shown
//   tovrin_bench_window end ROUNDS    the first name selected, then Ctrl+End pressed: the time
//                                     until the last name is selected, its entry shown and the
//                                     list drawn
//   tovrin_bench_window steps [MS]    what a user meets who starts Tovrin and gets going at once:
//                                     a Save MS milliseconds (2000) after the start of main, then
//                                     a second Save and a deletion, each MS after the step before
//                                     it; nothing waited for but the time; each timed as above and
//                                     followed by its own I/O
// Every line of output is "key value...", for bench/run.sh to read. The working folder is left as
// it was found: the master list file and every entry file the rounds deleted are written back,
// and the entries they saved removed, after the timing.
#include "Unit1.h"
#include "bench_folder.h"
#include "bench_support.h"
#include "entry_file.h"
#include "file_system.h"
#include "native_files.h"
#include "window_font.h"
#include "window_resources.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace {

const QString MasterListFile = QStringLiteral("Data/masterlist.tvx");

// What the rounds changed in the working folder, to be put back afterwards.
struct Changes
{
    QList<QByteArray> created;
    QList<QPair<QByteArray, QByteArray>> deleted;
};
// Where the floors write, beside the files they stand for; no name of an entry file.
const QString ListFloorFile = QStringLiteral("Data/bench-floor.tvx");
const QString EntryFloorFile = QStringLiteral("Data/bench-floor-entry.tvx");
const QString RemovedFloorFile = QStringLiteral("Data/bench-floor-removed.tvx");

// Counts the paints of a widget, to tell that the window was really drawn.
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

// Handles events until the list has been drawn since it had been drawn `paints` times.
void waitForPaint(const PaintCounter &painted, int paints)
{
    const auto start = Bench::Clock::now();
    while (painted.paints == paints) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (Bench::millisecondsSince(start) > 10000)
            qFatal("the name list was not drawn");
    }
}

template <typename T> T *child(QWidget &window, const char *name)
{
    T *found = window.findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("no control named %s", name);
    return found;
}

void print(const char *key, const QList<double> &samples)
{
    std::printf("%s", key);
    for (double sample : samples)
        std::printf(" %.3f", sample);
    std::printf("\n");
}

void failOnErrors(const Bench::QuietMessages &messages)
{
    if (!messages.errors.isEmpty())
        qFatal("the window reported: %s", qPrintable(messages.errors.join(u" | ")));
}

// Lets what came before settle, so that the next timing starts from the same state each time:
// the work a save left to the thread pool (letting go of the file it replaced) done, and every
// change to the file system on the disk. Otherwise the first sync of the next Save, deletion or
// floor would also write out what the previous step or process left in the page cache.
// Also waits, as a user typing a name would, for the listing of the Data folder that start-up
// begins in the background (resolving a name that is not there waits for it): at a million
// entries it takes longer than the start-up itself.
void settle(FileSystem &fileSystem)
{
    static_cast<void>(
        fileSystem.native().nativePath(entryPath(QStringLiteral("Bench-Settle-Probe"))));
    QThreadPool::globalInstance()->waitForDone();
    ::sync();
}

QByteArray bytesOf(const QByteArray &path)
{
    QFile written(QFile::decodeName(path));
    if (!written.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", path.constData());
    return written.readAll();
}

// The floor of the files a step just wrote, in the order it wrote them: the entry file of a Save
// (none for a deletion), then the master list file.
double floorAfter(const std::optional<QByteArray> &entryFile = std::nullopt)
{
    QList<Bench::FloorFile> files;
    if (entryFile)
        files.append({ EntryFloorFile, bytesOf(*entryFile) });
    files.append({ ListFloorFile, bytesOf(QFile::encodeName(MasterListFile)) });
    QThreadPool::globalInstance()->waitForDone();
    return Bench::saveFilesFloor(files);
}

// A deletion's own I/O: a file of the deleted entry's bytes removed, and the master list's floor,
// with the removal's folder sync where `sync` puts it.
double removalAndListFloor(const QByteArray &entryBytes, Bench::RemovalSync sync)
{
    QThreadPool::globalInstance()->waitForDone();
    return Bench::removalAndSaveFloor(RemovedFloorFile, entryBytes,
        { ListFloorFile, bytesOf(QFile::encodeName(MasterListFile)) }, sync);
}

// The entry file the Save of the names in `first` and `last` made, kept for removing afterwards.
QByteArray savedEntry(
    FileSystem &fileSystem, const QLineEdit &first, const QLineEdit &last, Changes &changes)
{
    const auto made = fileSystem.native().nativePath(entryPath(last.text() + u'-' + first.text()));
    if (!made)
        qFatal("the Save made no entry file");
    changes.created.append(*made);
    return *made;
}

void saves(FileSystem &fileSystem, TForm1 &form, Bench::QuietMessages &messages, int rounds,
    Changes &changes)
{
    auto *newEntry = child<QPushButton>(form, "ButtonNew");
    auto *save = child<QPushButton>(form, "ButtonSave");
    auto *first = child<QLineEdit>(form, "EditFirstName");
    auto *last = child<QLineEdit>(form, "EditLastName");
    auto *phone = child<QLineEdit>(form, "EditPhone");
    QList<double> times, redrawn, floors;
    for (int k = 0; k < rounds; ++k) {
        newEntry->click();
        first->setText(QStringLiteral("Zoë %1 %2").arg(::getpid()).arg(k));
        last->setText(QStringLiteral("Bench-Sävé"));
        phone->setText(QStringLiteral("555 0199"));
        QCoreApplication::processEvents();
        settle(fileSystem);

        // The Save writes both files before the press returns; the window is drawn afterwards.
        const auto start = Bench::Clock::now();
        save->click();
        times.append(Bench::millisecondsSince(start));
        QCoreApplication::processEvents();
        redrawn.append(Bench::millisecondsSince(start) - times.last());
        failOnErrors(messages);
        const QByteArray made = savedEntry(fileSystem, *first, *last, changes);
        floors.append(floorAfter(made));
    }
    print("save_ms", times);
    print("save_redraw_ms", redrawn);
    print("floor_ms", floors);
}

void deletions(FileSystem &fileSystem, TForm1 &form, Bench::QuietMessages &messages, int rounds,
    Changes &changes)
{
    auto *list = child<QAbstractItemView>(form, "ListBoxNames");
    QList<double> times, redrawn, floors, ownIo, ownIoBeside, ownIoLateSync;
    for (int k = 0; k < rounds; ++k) {
        const int count = list->model()->rowCount();
        if (count == 0)
            qFatal("no names left to delete");
        const int row = int((qint64(count) * (k + 1)) / (rounds + 1));
        list->selectionModel()->select(
            list->model()->index(row, 0), QItemSelectionModel::ClearAndSelect);
        QCoreApplication::processEvents();
        failOnErrors(messages);
        const qsizetype told = messages.messages.size();
        const QString name = list->model()->index(row, 0).data().toString();
        QByteArray entryBytes;
        if (const auto file = fileSystem.native().nativePath(entryPath(name))) {
            entryBytes = BenchFolder::readFile(*file);
            changes.deleted.append({ *file, entryBytes });
        }
        settle(fileSystem);

        const auto start = Bench::Clock::now();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QCoreApplication::sendEvent(list, &press);
        times.append(Bench::millisecondsSince(start));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Delete, Qt::NoModifier);
        QCoreApplication::sendEvent(list, &release);
        QCoreApplication::processEvents();
        redrawn.append(Bench::millisecondsSince(start) - times.last());
        failOnErrors(messages);
        if (messages.messages.size() != told + 1 || list->model()->rowCount() != count - 1)
            qFatal("the deletion did not happen");
        floors.append(floorAfter());
        ownIo.append(removalAndListFloor(entryBytes, Bench::RemovalSync::BeforeTheList));
        ownIoBeside.append(removalAndListFloor(entryBytes, Bench::RemovalSync::BesideTheList));
        ownIoLateSync.append(removalAndListFloor(entryBytes, Bench::RemovalSync::BeforeTheRename));
    }
    print("delete_ms", times);
    print("delete_redraw_ms", redrawn);
    print("floor_ms", floors);
    print("own_io_ms", ownIo);
    print("own_io_beside_ms", ownIoBeside);
    print("own_io_late_sync_ms", ownIoLateSync);
}

// Selects the first name, as a click would, and lets the window show it and draw the list.
void selectFirst(QAbstractItemView *list, PaintCounter &painted)
{
    list->setFocus();
    list->selectionModel()->setCurrentIndex(
        list->model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
    const int paints = painted.paints;
    waitForPaint(painted, paints);
}

int currentRow(QAbstractItemView *list) { return list->selectionModel()->currentIndex().row(); }

void typeAhead(FileSystem &fileSystem, TForm1 &form, Bench::QuietMessages &messages,
    PaintCounter &painted, int rounds)
{
    auto *list = child<QAbstractItemView>(form, "ListBoxNames");
    const int count = list->model()->rowCount();
    if (count < 2)
        qFatal("too few names to type ahead");
    const QString last = list->model()->index(count - 1, 0).data().toString();
    const QString letter = last.left(1);
    // What Qt's own search finds: the first name from the top that begins with the letter.
    int wanted = -1;
    for (int row = 1; row < count && wanted < 0; ++row) {
        if (list->model()->index(row, 0).data().toString().startsWith(letter, Qt::CaseInsensitive))
            wanted = row;
    }
    QList<double> times;
    for (int k = 0; k < rounds; ++k) {
        selectFirst(list, painted);
        // A key typed after this pause begins a new search rather than adding to the last one.
        QThread::msleep(ulong(QApplication::keyboardInputInterval()) + 50);
        settle(fileSystem);

        const auto start = Bench::Clock::now();
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, letter);
        QCoreApplication::sendEvent(list, &press);
        times.append(Bench::millisecondsSince(start));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, letter);
        QCoreApplication::sendEvent(list, &release);
        QCoreApplication::processEvents();
        failOnErrors(messages);
        if (currentRow(list) != wanted)
            qFatal(
                "typing %s went to row %d, not %d", qPrintable(letter), currentRow(list), wanted);
    }
    std::printf("typeahead_row %d of %d\n", wanted, count);
    print("typeahead_ms", times);
}

void toTheEnd(FileSystem &fileSystem, TForm1 &form, Bench::QuietMessages &messages,
    PaintCounter &painted, int rounds)
{
    auto *list = child<QAbstractItemView>(form, "ListBoxNames");
    const int count = list->model()->rowCount();
    QList<double> times;
    for (int k = 0; k < rounds; ++k) {
        selectFirst(list, painted);
        settle(fileSystem);

        const int paints = painted.paints;
        const auto start = Bench::Clock::now();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
        QCoreApplication::sendEvent(list, &press);
        waitForPaint(painted, paints);
        times.append(Bench::millisecondsSince(start));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_End, Qt::ControlModifier);
        QCoreApplication::sendEvent(list, &release);
        QCoreApplication::processEvents();
        failOnErrors(messages);
        if (currentRow(list) != count - 1)
            qFatal("Ctrl+End went to row %d, not %d", currentRow(list), count - 1);
    }
    print("end_ms", times);
}

// Handles events, as the window does while a user types, until `pauseMs` have passed since
// `since`; then syncs the file system, so that the step and its own I/O, timed right after it,
// meet the same disk. Nothing that start-up began in the background is waited for.
void idleUntil(Bench::Clock::time_point since, int pauseMs)
{
    while (Bench::millisecondsSince(since) < pauseMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ::sync();
}

// One Save of a new entry, `pauseMs` after `since`: prints its time and its own I/O.
void pacedSave(FileSystem &fileSystem, TForm1 &form, Bench::QuietMessages &messages,
    Bench::Clock::time_point since, int pauseMs, const char *step, Changes &changes)
{
    auto *last = child<QLineEdit>(form, "EditLastName");
    auto *first = child<QLineEdit>(form, "EditFirstName");
    child<QPushButton>(form, "ButtonNew")->click();
    first->setText(QStringLiteral("Zoë %1 %2").arg(::getpid()).arg(changes.created.size()));
    last->setText(QStringLiteral("Bench-Sävé"));
    idleUntil(since, pauseMs);
    const auto start = Bench::Clock::now();
    child<QPushButton>(form, "ButtonSave")->click();
    const double took = Bench::millisecondsSince(start);
    QCoreApplication::processEvents();
    failOnErrors(messages);
    const QByteArray made = savedEntry(fileSystem, *first, *last, changes);
    std::printf("%s_ms %.3f\n%s_io_ms %.3f\n", step, took, step, floorAfter(made));
}

// The deletion of the name in the middle of the list, `pauseMs` after `since`: prints its time
// and its own I/O (the entry file removed and its folder synced, then the list's floor).
void pacedDeletion(FileSystem &fileSystem, TForm1 &form, Bench::QuietMessages &messages,
    Bench::Clock::time_point since, int pauseMs, Changes &changes)
{
    auto *list = child<QAbstractItemView>(form, "ListBoxNames");
    const int count = list->model()->rowCount();
    const QModelIndex item = list->model()->index(count / 2, 0);
    list->selectionModel()->select(item, QItemSelectionModel::ClearAndSelect);
    const auto file = fileSystem.native().nativePath(entryPath(item.data().toString()));
    if (!file)
        qFatal("no entry file for %s", qPrintable(item.data().toString()));
    const QByteArray entryBytes = BenchFolder::readFile(*file);
    changes.deleted.append({ *file, entryBytes });
    idleUntil(since, pauseMs);
    const auto start = Bench::Clock::now();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QCoreApplication::sendEvent(list, &press);
    const double took = Bench::millisecondsSince(start);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Delete, Qt::NoModifier);
    QCoreApplication::sendEvent(list, &release);
    QCoreApplication::processEvents();
    failOnErrors(messages);
    if (list->model()->rowCount() != count - 1)
        qFatal("the deletion did not happen");
    std::printf("delete_ms %.3f\ndelete_io_ms %.3f\n", took,
        removalAndListFloor(entryBytes, Bench::RemovalSync::BeforeTheList));
}

// A user who starts Tovrin and gets going at once, at the pace of one who types: a Save
// `pauseMs` after the start of main, a second Save and a deletion each `pauseMs` after the step
// before it ended.
void pacedSteps(FileSystem &fileSystem, TForm1 &form, Bench::QuietMessages &messages,
    Bench::Clock::time_point started, int pauseMs, Changes &changes)
{
    pacedSave(fileSystem, form, messages, started, pauseMs, "first_save", changes);
    pacedSave(fileSystem, form, messages, Bench::Clock::now(), pauseMs, "second_save", changes);
    pacedDeletion(fileSystem, form, messages, Bench::Clock::now(), pauseMs, changes);
}

} // namespace

int main(int argc, char *argv[])
{
    setUpMemoryAllocator();
    const auto start = Bench::Clock::now();
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray("startup");
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    Bench::useOffscreenUnlessSet();

    QApplication application(argc, argv);
    loadWindowResources();
    substituteFontFaces();
    FileSystem fileSystem;
    Bench::QuietMessages messages;
    Bench::NullPrinter printer;
    TForm1 form(fileSystem, messages, printer);
    PaintCounter painted;
    child<QAbstractItemView>(form, "ListBoxNames")->viewport()->installEventFilter(&painted);
    form.show();
    QCoreApplication::processEvents();
    double shown = 0;
    QTimer::singleShot(0, &application, [&] {
        shown = Bench::millisecondsSince(start);
        QCoreApplication::quit();
    });
    application.exec();
    failOnErrors(messages);
    // Quitting closed the window: it is shown again, and drawn, for the rounds to be measured on
    // a window the user sees.
    if (mode != "startup") {
        const int paints = painted.paints;
        form.show();
        waitForPaint(painted, paints);
    }
    // Only the rounds change the folder; the memory measured holds no copy of the file.
    const bool changing = mode == "save" || mode == "delete" || mode == "steps";
    const QByteArray listed
        = changing ? BenchFolder::readFile(QFile::encodeName(MasterListFile)) : QByteArray();
    Changes changes;
    std::printf("names %d\n", child<QAbstractItemView>(form, "ListBoxNames")->model()->rowCount());
    std::printf("list_paints %d\n", painted.paints);

    if (mode == "startup") {
        std::printf("startup_ms %.3f\n", shown);
    } else if (mode == "memory") {
        // Measured once the window is ready for its first Save: resolving a name that is not
        // there waits for what the folder listing learns in the background.
        static_cast<void>(
            fileSystem.native().nativePath(entryPath(QStringLiteral("Bench-Memory-Probe"))));
        const Bench::Memory used = Bench::memory();
        std::printf("rss_kb %ld\nhwm_kb %ld\n", used.residentKb, used.peakKb);
    } else if (mode == "save") {
        saves(fileSystem, form, messages, rounds, changes);
    } else if (mode == "delete") {
        deletions(fileSystem, form, messages, rounds, changes);
    } else if (mode == "typeahead") {
        typeAhead(fileSystem, form, messages, painted, rounds);
    } else if (mode == "end") {
        toTheEnd(fileSystem, form, messages, painted, rounds);
    } else if (mode == "steps") {
        pacedSteps(fileSystem, form, messages, start, argc > 2 ? rounds : 2000, changes);
    } else {
        std::fprintf(stderr, "unknown mode %s\n", mode.constData());
        return 2;
    }
    QFile::remove(ListFloorFile);
    QFile::remove(EntryFloorFile);
    QFile::remove(RemovedFloorFile);
    for (const QByteArray &made : changes.created)
        QFile::remove(QFile::decodeName(made));
    for (const auto &[file, bytes] : changes.deleted)
        BenchFolder::writeFile(file, bytes);
    if (!changes.created.isEmpty() || !changes.deleted.isEmpty())
        BenchFolder::writeFile(QFile::encodeName(MasterListFile), listed);
    std::fflush(stdout);
    return 0;
}
