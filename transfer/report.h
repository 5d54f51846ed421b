#pragma once

#include <QString>
#include <cstdio>

// Lines for a person reading the terminal. Texts that come from files are shown safely: control
// characters as \xNN and very long texts cut, so a hostile card cannot garble the terminal.
namespace Report {

QString shown(const QString &text);

// Writes `line` and a line break to `stream` (stdout or stderr), in UTF-8.
void line(std::FILE *stream, const QString &line);

} // namespace Report
