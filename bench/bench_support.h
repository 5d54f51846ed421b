#pragma once

#include "messages.h"
#include "printer.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>

// Pieces shared by the whole-process drivers.
namespace Bench {

using Clock = std::chrono::steady_clock;

inline double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The median of the samples (the mean of the middle two for an even count).
double median(QList<double> samples);

// Message boxes that record what they were asked and return at once, as a user who reads
// nothing would.
class QuietMessages : public Messages
{
public:
    void errorReport(const QString &message) override { errors.append(message); }
    void informational(const QString &text) override { messages.append(text); }

    QStringList errors;
    QStringList messages;
};

// A printer that takes everything and prints nothing.
class NullPrinter : public Printer
{
public:
    void setFont(const QString &, int) override { }
    void beginDocument() override { }
    void endDocument() override { }
    void abortDocument() noexcept override { }
    void drawText(int, int, const QString &) override { }
};

// A file's bytes and where its floor writes them.
struct FloorFile
{
    QString path;
    QByteArray bytes;
};

// The I/O floor of saving the files one after the other, in their order: each file's bytes
// written to a new file, synced, renamed over the file at its path and its folder synced, and
// nothing else. Everything waiting to be written is synced before the timing. Returns the
// milliseconds all of it took.
double saveFilesFloor(const QList<FloorFile> &files);

// The same for one file.
double saveFileFloor(const QString &path, const QByteArray &bytes);

// Orders of a deletion's own I/O that all keep the removal on the disk before the new list's
// name: the removal's folder synced before the list is written, as Tovrin does it; on a thread of
// its own while the list's new file is written and synced; or only once that file is written and
// synced, just before its rename (one sync less to wait for where a file's sync commits the
// folder's changes too, as ext4's journal does).
enum class RemovalSync { BeforeTheList, BesideTheList, BeforeTheRename };

// What a deletion must do itself: a file of `removedBytes` at `removed`, made and synced before
// the timing, removed and its folder synced, and `file` saved as above, in the order `sync`
// says. Returns the milliseconds both took.
double removalAndSaveFloor(const QString &removed, const QByteArray &removedBytes,
    const FloorFile &file, RemovalSync sync = RemovalSync::BeforeTheList);

// VmRSS and VmHWM of this process from /proc/self/status, in kB.
struct Memory
{
    long residentKb = 0;
    long peakKb = 0;
};
Memory memory();

// Sets QT_QPA_PLATFORM=offscreen unless a platform is named already.
void useOffscreenUnlessSet();

} // namespace Bench
