#pragma once

#include <cstdio>

// Whether `stream` is a terminal a person is watching, so that progress may be shown on it.
bool isTerminal(std::FILE *stream);
