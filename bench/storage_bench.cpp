// Google Benchmark programs for the storage layer at 10,000, 100,000 and 1,000,000 names.
// The entry benchmarks need folders of that many entry files; they are made below
// TOVRIN_BENCH_DIR (default: a temporary folder) on first use, and kept there when it is named,
// so a second run starts at once. bench/run.sh names it.
#include "bench_folder.h"
#include "bench_names.h"
#include "byte_text.h"
#include "entry_file.h"
#include "file_system.h"
#include "master_list.h"
#include "native_files.h"
#include "text_lines.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>
#include <sys/stat.h>

namespace {

// The files as the program reaches them: one for the whole run, as the program has one.
FileSystem fileSystem;

const QLocale English(QLocale::English, QLocale::UnitedStates);
const QString ListPath = QStringLiteral(".\\Data\\masterlist.tvx");

struct Fixture
{
    QList<BenchNames::Contact> contacts;
    QStringList lines;
    QByteArray file;
};

const Fixture &fixture(qsizetype count)
{
    static std::map<qsizetype, std::unique_ptr<Fixture>> made;
    auto &slot = made[count];
    if (!slot) {
        slot = std::make_unique<Fixture>();
        slot->contacts = BenchNames::contacts(count);
        slot->lines = BenchNames::masterListLines(slot->contacts);
        slot->file = BenchFolder::listBytes(slot->lines);
    }
    return *slot;
}

QString benchRoot()
{
    static QTemporaryDir temporary;
    const QString named = qEnvironmentVariable("TOVRIN_BENCH_DIR");
    if (!named.isEmpty()) {
        QDir().mkpath(named);
        return named;
    }
    return temporary.path();
}

// A working folder holding only the master list file of `count` names; entered.
void enterListFolder(qsizetype count)
{
    const QString folder = benchRoot() + QStringLiteral("/list-%1").arg(count);
    const QString stamp = folder + QStringLiteral("/Data/masterlist.tvx");
    if (!QFile::exists(stamp)) {
        const Fixture &f = fixture(count);
        BenchFolder::make(folder, f.contacts, f.lines, false);
    }
    QDir::setCurrent(folder);
}

// A working folder holding an entry file per name and the master list file; entered. It is
// finished only when its stamp is written, so a run broken off makes it again.
void enterEntryFolder(qsizetype count)
{
    const QString folder = benchRoot() + QStringLiteral("/entries-%1").arg(count);
    const QString stamp = folder + QStringLiteral("/complete");
    if (!QFile::exists(stamp)) {
        const Fixture &f = fixture(count);
        BenchFolder::removeTree(folder);
        BenchFolder::make(folder, f.contacts, f.lines, true);
        BenchFolder::writeFile(QFile::encodeName(stamp), "made by tovrin_bench_storage\n");
    }
    QDir::setCurrent(folder);
}

MasterList loadedList(qsizetype count)
{
    enterListFolder(count);
    MasterList list(fileSystem, English);
    list.load(ListPath);
    return list;
}

void sizes(benchmark::internal::Benchmark *b)
{
    b->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
}
void folderSizes(benchmark::internal::Benchmark *b)
{
    b->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);
}

// --- the master list -------------------------------------------------------------------------

void BM_MasterListLoad(benchmark::State &state)
{
    enterListFolder(state.range(0));
    for (auto _ : state) {
        MasterList list(fileSystem, English);
        list.load(ListPath);
        benchmark::DoNotOptimize(list.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MasterListLoad)->Apply(sizes);

void BM_MasterListSave(benchmark::State &state)
{
    MasterList list = loadedList(state.range(0));
    for (auto _ : state)
        list.save(ListPath);
    // Leave the file as it was made: shuffled, with its repeated names.
    BenchFolder::writeFile("Data/masterlist.tvx", fixture(state.range(0)).file);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MasterListSave)->Apply(sizes);

// A save onto a file that another writer has replaced since this list last read or wrote it:
// the file is read and merged. BM_MasterListSave, where the file is the one the list last wrote,
// reads nothing.
void BM_MasterListSaveMerging(benchmark::State &state)
{
    MasterList list = loadedList(state.range(0));
    MasterList other(fileSystem, English);
    other.load(ListPath);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        other.add(QStringLiteral("Other-Writer %1").arg(round));
        other.save(ListPath);
        state.ResumeTiming();
        list.add(QStringLiteral("This-Writer %1").arg(round++));
        list.save(ListPath);
    }
    BenchFolder::writeFile("Data/masterlist.tvx", fixture(state.range(0)).file);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MasterListSaveMerging)->Apply(sizes);

// A fresh list loading a saved (sorted, unique) file, as at start-up after the first save.
void BM_MasterListLoadSaved(benchmark::State &state)
{
    MasterList list = loadedList(state.range(0));
    list.save(ListPath);
    for (auto _ : state) {
        MasterList fresh(fileSystem, English);
        fresh.load(ListPath);
        benchmark::DoNotOptimize(fresh.size());
    }
    BenchFolder::writeFile("Data/masterlist.tvx", fixture(state.range(0)).file);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MasterListLoadSaved)->Apply(sizes);

// The window's look, four times a second while browsing, at whether another writer has changed
// the master list file, when none has: against BM_StatFloor, one stat of the file.
void BM_MasterListCheckUnchanged(benchmark::State &state)
{
    MasterList list = loadedList(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(list.takeInOtherWriters(ListPath));
}
BENCHMARK(BM_MasterListCheckUnchanged)->Apply(folderSizes);

void BM_StatFloor(benchmark::State &state)
{
    enterListFolder(state.range(0));
    for (auto _ : state) {
        struct stat st;
        benchmark::DoNotOptimize(::stat("Data/masterlist.tvx", &st));
    }
}
BENCHMARK(BM_StatFloor)->Apply(folderSizes);

// The same look when another writer has saved a name meanwhile: the file read and merged.
void BM_MasterListCheckChanged(benchmark::State &state)
{
    MasterList list = loadedList(state.range(0));
    MasterList other(fileSystem, English);
    other.load(ListPath);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        other.add(QStringLiteral("Other-Writer %1").arg(round++));
        other.save(ListPath);
        state.ResumeTiming();
        benchmark::DoNotOptimize(list.takeInOtherWriters(ListPath));
    }
    BenchFolder::writeFile("Data/masterlist.tvx", fixture(state.range(0)).file);
}
BENCHMARK(BM_MasterListCheckChanged)->Apply(sizes);

void BM_MasterListAdd(benchmark::State &state)
{
    MasterList list = loadedList(state.range(0));
    const QString name = QStringLiteral("Lindqvist-Ærlig Zoë");
    for (auto _ : state) {
        list.add(name);
        state.PauseTiming();
        list.removeAt(list.indexOf(name));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MasterListAdd)->Apply(folderSizes);

void BM_MasterListIndexOf(benchmark::State &state)
{
    MasterList list = loadedList(state.range(0));
    const QStringList &names = list.names();
    qsizetype at = 0;
    for (auto _ : state) {
        // An other-case spelling of a listed name, so the comparison really ignores case.
        const QString wanted = names[(at * 7919) % names.size()].toUpper();
        benchmark::DoNotOptimize(list.indexOf(wanted));
        ++at;
    }
}
BENCHMARK(BM_MasterListIndexOf)->Apply(folderSizes);

void BM_MasterListRemoveAt(benchmark::State &state)
{
    MasterList list = loadedList(state.range(0));
    for (auto _ : state) {
        const qsizetype at = list.size() / 2;
        state.PauseTiming();
        const QString name = list.name(at);
        state.ResumeTiming();
        list.removeAt(at);
        state.PauseTiming();
        list.add(name);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MasterListRemoveAt)->Apply(folderSizes);

// --- the line rule and the codec --------------------------------------------------------------

void BM_SplitLines(benchmark::State &state)
{
    const QByteArray &file = fixture(state.range(0)).file;
    for (auto _ : state)
        benchmark::DoNotOptimize(splitLines(file).size());
    state.SetBytesProcessed(state.iterations() * file.size());
}
BENCHMARK(BM_SplitLines)->Apply(sizes);

void BM_TextLines(benchmark::State &state)
{
    const QByteArray &file = fixture(state.range(0)).file;
    for (auto _ : state)
        benchmark::DoNotOptimize(textLines(file).size());
    state.SetBytesProcessed(state.iterations() * file.size());
}
BENCHMARK(BM_TextLines)->Apply(sizes);

void BM_BytesOfLines(benchmark::State &state)
{
    const QStringList &lines = fixture(state.range(0)).lines;
    for (auto _ : state)
        benchmark::DoNotOptimize(bytesOfLines(lines).size());
}
BENCHMARK(BM_BytesOfLines)->Apply(sizes);

void BM_TextFromBytes(benchmark::State &state)
{
    const QByteArray &file = fixture(state.range(0)).file;
    for (auto _ : state)
        benchmark::DoNotOptimize(textFromBytes(file).size());
    state.SetBytesProcessed(state.iterations() * file.size());
}
BENCHMARK(BM_TextFromBytes)->Apply(sizes);

void BM_BytesFromText(benchmark::State &state)
{
    const QString text = textFromBytes(fixture(state.range(0)).file);
    for (auto _ : state)
        benchmark::DoNotOptimize(bytesFromText(text).size());
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_BytesFromText)->Apply(sizes);

// --- entry files in a folder of N of them -----------------------------------------------------

Entry newEntry(int k)
{
    Entry entry;
    entry[EntryField::FirstName] = QStringLiteral("Zoë %1").arg(k);
    entry[EntryField::LastName] = QStringLiteral("Bench-Sävé");
    entry[EntryField::Phone] = QStringLiteral("555 0199");
    entry[EntryField::Notes] = QStringLiteral("Written by the benchmark");
    return entry;
}

// A new entry: its name matches no file, so the whole folder is looked through for one that
// matches ignoring letter case before the file is made.
void BM_WriteEntryNew(benchmark::State &state)
{
    enterEntryFolder(state.range(0));
    int k = 0;
    for (auto _ : state) {
        const Entry entry = newEntry(k++);
        writeEntry(fileSystem, entry);
        state.PauseTiming();
        deleteEntry(fileSystem, entry.name());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WriteEntryNew)->Apply(folderSizes);

// An entry saved again under the spelling of its file.
void BM_WriteEntryReplace(benchmark::State &state)
{
    enterEntryFolder(state.range(0));
    const Entry entry = readEntry(fileSystem, fixture(state.range(0)).contacts[0].name());
    for (auto _ : state)
        writeEntry(fileSystem, entry);
}
BENCHMARK(BM_WriteEntryReplace)->Apply(folderSizes);

void BM_ReadEntry(benchmark::State &state)
{
    enterEntryFolder(state.range(0));
    const auto &contacts = fixture(state.range(0)).contacts;
    qsizetype at = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            readEntry(fileSystem, contacts[(at++ * 7919) % contacts.size()].name()));
}
BENCHMARK(BM_ReadEntry)->Apply(folderSizes);

// A name listed in another letter case than its file's.
void BM_ReadEntryOtherCase(benchmark::State &state)
{
    enterEntryFolder(state.range(0));
    const auto &contacts = fixture(state.range(0)).contacts;
    qsizetype at = 0;
    // Spellings that match their file only ignoring case ("YILMAZ" is not "Yılmaz" there).
    QStringList spellings;
    for (const BenchNames::Contact &contact : contacts) {
        const QString name = contact.name();
        const QString other = name.toUpper() == name ? name.toLower() : name.toUpper();
        if (other != name && QString::compare(other, name, Qt::CaseInsensitive) == 0)
            spellings.append(other);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(
            readEntry(fileSystem, spellings[(at++ * 7919) % spellings.size()]));
}
BENCHMARK(BM_ReadEntryOtherCase)->Apply(folderSizes);

void BM_NativePathNew(benchmark::State &state)
{
    enterEntryFolder(state.range(0));
    const QString path = entryPath(QStringLiteral("Bench-Sävé-Nobody"));
    for (auto _ : state)
        benchmark::DoNotOptimize(fileSystem.native().nativePath(path));
}
BENCHMARK(BM_NativePathNew)->Apply(folderSizes);

} // namespace

BENCHMARK_MAIN();
