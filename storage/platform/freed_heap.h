#pragma once

#ifdef __GLIBC__
#include <malloc.h>
#endif

// Gives the free pages inside glibc's arenas back to the system, from any thread: glibc keeps what
// lies free between blocks in use, and returns only a free top past its threshold. Under
// AddressSanitizer the heap is the sanitizer's own, and glibc's arenas, never set up, are not to
// be walked.
inline void giveBackFreedHeap()
{
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
    ::malloc_trim(0);
#endif
}
