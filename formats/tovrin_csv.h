#pragma once

#include "csv_reader.h"
#include "entry_file.h"

#include <QByteArray>
#include <QLatin1StringView>
#include <optional>

// Tovrin's own CSV, as export writes it: the eleven fields in their order under a header of
// their names.
namespace TovrinCsv {

// The column name of a field: "First Name", "Last Name", ... "E-mail", "Notes".
QLatin1StringView fieldName(EntryField field);

// The header row, ended by CR LF; a file is Tovrin's CSV when its first line is this.
QByteArray header();

// One entry as a CSV row ended by CR LF: fields quoted where they hold a comma, a quote or a line
// break. The bytes are the entry's own, so any text an entry file holds comes back the same.
QByteArray rowOfEntry(const Entry &entry);

// The entry of a record of eleven fields, decoded as entry files are; the line breaks of the
// notes become CR LF. Empty when the record does not have eleven fields.
std::optional<Entry> entryOfRecord(const CsvRecord &record);

} // namespace TovrinCsv
