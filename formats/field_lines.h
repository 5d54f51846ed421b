#pragma once

#include <QString>
#include <QStringList>

// How a value of several lines from a card or a CSV row becomes entry text.
namespace FieldLines {

// The lines of a text, whichever of CR LF, CR or LF ends them.
QStringList lines(const QString &text);

// The parts that are not empty, joined by `separator`.
QString joined(const QStringList &parts, const QString &separator);

// A text as one line, for a single-line field: its lines trimmed, the empty ones left out, the
// others joined by ", ".
QString oneLine(const QString &text);

} // namespace FieldLines
