#pragma once

#include <QtGlobal>

// Gives the memory of a load of `lines` lines' passing work back to the system: it lies between
// blocks that stay, where freeing alone does not return it.
void releaseFreedMemory(qsizetype lines);
