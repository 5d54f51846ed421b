#pragma once

#include <QtGlobal>

// How the load keeps the memory of its passing work from staying resident. glibc keeps small
// freed blocks in fast bins, which never give memory back, and gives back the free top of a
// thread's arena only past a threshold that, unless it was set, it raises to twice the largest
// block freed so far. The sort keys of a load are made on the worker threads, so without this
// they stayed resident for good: about 2 MB in each worker's arena at 100,000 names, eight
// workers (bench/README.md, "Memory"; the window's resident memory with 100,000 names shown is
// held to +10 MB over an empty list there).

// While one lives, memory freed goes back to the system: the trim threshold is set to glibc's
// own default, once, and the fast bins are off, so each key freed goes back into its arena's top,
// which shrinks; and it shrinks all the way, keeping none of the 128 kB glibc otherwise keeps at
// each arena's top for the next blocks (about 2 MB over the workers' arenas at a million names).
class WorkersMemoryFreed
{
public:
    WorkersMemoryFreed();
    ~WorkersMemoryFreed();
    WorkersMemoryFreed(const WorkersMemoryFreed &) = delete;
    WorkersMemoryFreed &operator=(const WorkersMemoryFreed &) = delete;
};

// Gives the memory of a load of `lines` lines' passing work back to the system: it lies between
// blocks that stay, where freeing alone does not return it.
void releaseFreedMemory(qsizetype lines);
