#include "allocator_tuning.h"

#include <QtGlobal>
#include <cstddef>
#ifdef __GLIBC__
#include <malloc.h>
#endif

WorkersMemoryFreed::WorkersMemoryFreed()
{
#ifdef __GLIBC__
    static const bool fixed = ::mallopt(M_TRIM_THRESHOLD, 128 * 1024) == 1;
    Q_UNUSED(fixed);
    ::mallopt(M_MXFAST, 0);
#endif
}

WorkersMemoryFreed::~WorkersMemoryFreed()
{
#ifdef __GLIBC__
    // glibc's default; it has no way to ask for the one in force.
    ::mallopt(M_MXFAST, 64 * int(sizeof(size_t)) / 4);
#endif
}

void releaseFreedMemory()
{
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
}
