#pragma once

#include "csv_reader.h"
#include "entry_file.h"
#include "master_list.h"
#include "vcard.h"

#include <QByteArrayList>
#include <QMap>
#include <QSet>

class FileSystem;

struct ImportOptions
{
    bool replace = false;
    bool dryRun = false;
    QByteArrayList files;
};

// One import: every card of every file becomes an entry file in Data, or a line saying why not.
// The names go to the master list, saved once at the end, also when a write failed on the way,
// so that no entry file written is missing from it.
class ImportRun
{
public:
    ImportRun(FileSystem &files, const ImportOptions &options);

    // The exit status: 0 when every file was read and every card imported or skipped for a
    // stated reason, 1 when a file could not be read or held no card, or an entry could not be
    // written.
    int run();

private:
    void importFile(const QByteArray &path);
    // One card or CSV row of `file` (its name as shown), imported or skipped.
    void takeCard(const QString &file, const VCard &card);
    void takeRecord(const QString &file, const CsvRecord &record);
    // Imports one entry, or reports why not. `where` says which card of which file.
    void take(const QString &where, const Entry &entry);
    void skip(const QString &where, const QString &name, const QString &reason);
    void progress();

    FileSystem &m_files;
    ImportOptions m_options;
    MasterList m_list;
    // The names this run listed or replaced, as the list spells them, so that a name repeated in
    // the run is a duplicate.
    QSet<QString> m_imported;
    QMap<QByteArray, int> m_notKept;
    int m_importedCount = 0;
    int m_skippedCount = 0;
    int m_cardsRead = 0;
    bool m_wroteAny = false;
    bool m_failed = false;
    bool m_stopped = false; // an entry could not be written: nothing more is tried
};
