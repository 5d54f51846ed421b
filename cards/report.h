#pragma once

#include <QString>
#include <cstdio>

// Lines for a person reading the terminal. Texts that come from files are shown safely: control
// characters as \xNN and very long texts cut, so a hostile card cannot garble the terminal.
namespace Report {

QString shown(const QString &text);

// Whether `stream` goes to a terminal, where a person watches it.
bool isTerminal(std::FILE *stream);

// Writes `line` and a line break to `stream` (stdout or stderr), in UTF-8.
void line(std::FILE *stream, const QString &line);

} // namespace Report
