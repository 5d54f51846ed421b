#pragma once

#include <memory>

class NativeFiles;
class SystemCalls;

// The files as this program reaches them: made once, by the program's entry point, and handed to
// everything that reads or writes a file (the entry files, the master list, the input and export
// files of tovrin-cards). What it knows of the folders it has looked through lives as long as it.
// Its parts belong to storage: nothing above it reaches the platform.
class FileSystem
{
public:
    // Through the system's own calls.
    FileSystem();
    // Through `calls`, which must outlive this: a test's way to make a call fail.
    explicit FileSystem(const SystemCalls &calls);
    // Waits for the work still running on its behalf: a listing being made, a file let go of.
    ~FileSystem();
    FileSystem(const FileSystem &) = delete;
    FileSystem &operator=(const FileSystem &) = delete;

    NativeFiles &native() const { return *m_native; }

private:
    std::unique_ptr<SystemCalls> m_ownCalls;
    std::unique_ptr<NativeFiles> m_native;
};

// Sets the allocator up for this program's loads of the master list, once and for the whole run.
// Each entry point calls it first thing, before any thread starts: glibc does not make changing
// these settings safe while another thread allocates, and the load overlaps other threads (its
// own workers, Qt's network thread in a sync).
//
// glibc keeps small freed blocks in fast bins, which never give memory back, and gives back the
// free top of a thread's arena only past a threshold that, unless it was set, it raises to twice
// the largest block freed so far. The sort keys of a load are made on the worker threads, so
// without this they stayed resident for good: about 2 MB in each worker's arena at 100,000 names,
// eight workers (bench/README.md, "Memory"; the window's resident memory with 100,000 names shown
// is held to +10 MB over an empty list there). So the trim threshold is glibc's own default,
// fixed, and the fast bins are off, so each block freed goes back into its arena's top, which
// shrinks; and it shrinks all the way, keeping none of the 128 kB glibc otherwise keeps at each
// arena's top for the next blocks (about 2 MB over the workers' arenas at a million names).
//
// A program that does not call it works the same, with more memory kept.
void setUpMemoryAllocator();

// Gives the memory freed between blocks still in use back to the system, from any thread: for a
// step that let go of much in small blocks (a long listing) before one that holds much in few.
void giveBackFreedMemory();
