/*
 * Prints the caller's problem with a pointer to --help and yields 2.
 */
#include "verbs.h"

#include <cstdio>

int Verbs::usage(const char *problem)
{
    std::fprintf(stderr, "tovrin-cards: %s\nTry 'tovrin-cards --help'.\n", problem);
    return 2;
}
