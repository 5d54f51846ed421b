#include "allocator_tuning.h"
#include "file_system.h"

#include "freed_heap.h"
#include "on_every_core.h"

#include <QtGlobal>
#include <cstddef>
#include <oneapi/tbb/scalable_allocator.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

void setUpMemoryAllocator()
{
#ifdef __GLIBC__
    ::mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    ::mallopt(M_MXFAST, 0);
    ::mallopt(M_TOP_PAD, 0);
#endif
}

void giveBackFreedMemory() { giveBackFreedHeap(); }

void releaseFreedMemory(qsizetype lines)
{
    // The parallel sort's buffers come from oneTBB's allocator, which keeps large freed blocks
    // for the next time: 24 MB at a million names. Only once it has been used: asked to clean up
    // before its first allocation, oneTBB 2021.8's allocator crashes.
    if (lines >= ParallelFrom)
        scalable_allocation_command(TBBMALLOC_CLEAN_ALL_BUFFERS, nullptr);
    giveBackFreedHeap();
}
