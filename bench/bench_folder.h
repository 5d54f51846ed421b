#pragma once

#include "bench_names.h"

#include <QByteArray>
#include <QString>

// Working folders for the benchmarks: a folder holding `Data` with entry files and a master list.
namespace BenchFolder {

// Writes `folder`/Data with an entry file for each contact (unless `entries` is false) and the
// master list file of `lines`. The folder is made if missing; files there are overwritten.
void make(const QString &folder, const QList<BenchNames::Contact> &contacts,
    const QStringList &lines, bool entries = true);

// The bytes of a master list file holding `lines`, CR LF after each.
QByteArray listBytes(const QStringList &lines);

// Writes a whole file without syncing it; false when it cannot.
bool writeFile(const QByteArray &path, const QByteArray &bytes);

// Reads a whole file; empty when it cannot.
QByteArray readFile(const QByteArray &path);

// Removes a folder and everything below it.
void removeTree(const QString &folder);

} // namespace BenchFolder
