#pragma once

#include "entry_file.h"

#include <QByteArray>

class FileSystem;

enum class ExportFormat { VCard, Csv, VCardFolder };

// Writes every entry of the master list, in its order, to one file ("-" is standard output),
// replacing that file only once all of it is written; or, for a folder of cards, each entry to a
// file "<uid>.vcf" of its own in a folder that exists. What it reports goes to standard error:
// entries that cannot be read, for vCard the entries that would not come back the same, and for
// CSV the entries whose bytes are not UTF-8.
class ExportRun
{
public:
    ExportRun(FileSystem &files, ExportFormat format, const QByteArray &path);

    // 0 when every entry was written, 1 when an entry or the file could not be.
    int run();

private:
    // One entry added to `out`, or for a folder of cards written to its own file; false, and
    // reported, when it cannot be read or written. `notBack` counts the cards that would not
    // bring the entry back the same.
    bool exportEntry(const EntryName &name, QByteArray &out, int &notBack);
    bool write(const QByteArray &bytes);
    bool writeTo(const QByteArray &path, const QByteArray &bytes);

    FileSystem &m_files;
    ExportFormat m_format;
    QByteArray m_path;
};
