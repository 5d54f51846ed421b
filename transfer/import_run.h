#pragma once

#include "csv_reader.h"
#include "entry_batch.h"
#include "entry_file.h"
#include "import_progress.h"
#include "master_list.h"
#include "other_programs_csv.h"
#include "vcard.h"

#include <QByteArrayList>
#include <QMap>
#include <QSet>
#include <future>
#include <memory>
#include <optional>

class FileSystem;

struct ImportOptions
{
    bool replace = false;
    bool dryRun = false;
    QByteArrayList files;
};

// One import: every card of every file becomes an entry file in Data, or a line saying why not.
// The entries are written in batches (see EntryBatch), and after each batch its names go to the
// master list, so that every entry written is listed; where the master list cannot be written,
// the files the batch made are taken away again.
class ImportRun
{
public:
    ImportRun(FileSystem &files, const ImportOptions &options);
    ~ImportRun();

    // The exit status: 0 when every file was read and every card imported or skipped for a
    // stated reason, 1 when a file could not be read or held no card, or an entry could not be
    // written.
    int run();

private:
    struct FileReading;
    void importFile(const QByteArray &path);
    // The reader for what the file holds, handing each card or row to the take functions below.
    void startReader(FileReading &reading);
    void feed(FileReading &reading, QByteArrayView piece);
    // Why the file was a failure, if it was: not a format import reads, a CSV without a name
    // column, a read error, or no card at all.
    void reportFileEnd(const FileReading &reading, const QString &readError);
    // One card or CSV row of `file` (its name as shown), imported or skipped.
    void takeCard(const QString &file, const VCard &card);
    void takeTovrinCsvRecord(const QString &file, const CsvRecord &record);
    // A row of another program's CSV, its fields decoded.
    void takeOtherProgramsCsvRecord(const QString &file, const OtherProgramsCsv &columns,
        const CsvRecord &record, const QStringList &values);
    // Imports one entry, or reports why not. `where` says which card of which file.
    void take(const QString &where, const Entry &entry);
    void skip(const QString &where, const QString &name, const QString &reason);
    // Puts the batch's entries in place and lists them, the batch sent before it first.
    void commitBatch();
    // Hands the full batch to a thread of its own to be put in place, once the one before it
    // is listed.
    void sendBatch();
    // Waits for the batch sent, if any, and lists it.
    void finishSent();
    void progress();

    struct Waiting
    {
        QString where;
        EntryName name;
        bool listed; // listed already when the card was read (so replaced with --replace)
    };

    struct Sent
    {
        std::unique_ptr<EntryBatch> batch;
        QList<Waiting> waiting;
        std::future<std::optional<QString>> failure;
    };

    void listCommitted(
        EntryBatch &batch, const QList<Waiting> &waiting, const std::optional<QString> &failure);
    // After the master list could not be written with the batch's names: the entry files that no
    // list names are taken away again, and the message says what stays.
    void takeBackUnlisted(EntryBatch &batch, const QList<Waiting> &waiting, const QString &failure);

    FileSystem &m_files;
    ImportOptions m_options;
    MasterList m_list;
    std::unique_ptr<EntryBatch> m_batch;
    std::optional<Sent> m_sent;
    QList<Waiting> m_waiting;
    // The file name fingerprints of the names this run took, so that a name repeated in the run
    // is a duplicate.
    QSet<quint64> m_taken;
    QMap<QByteArray, int> m_notKept;
    ImportProgress m_progress;
    qint64 m_consumed = 0; // of the file being read
    qint64 m_total = 0; // its size, 0 when unknown
    int m_importedCount = 0;
    int m_skippedCount = 0;
    bool m_failed = false;
    bool m_stopped = false; // an entry could not be written: nothing more is tried
};
