// The CSV reader on any bytes: the records are the same however the bytes are cut into pieces,
// and every record of eleven fields, written as a row and read back, gives the same entry.

#include "csv_entry.h"
#include "csv_reader.h"
#include "fuzz_cards.h"

namespace {

QList<QByteArray> described(QByteArrayView bytes, qsizetype piece)
{
    QList<QByteArray> records;
    for (const CsvRecord &record : readCsvRecords(bytes, piece)) {
        records.append(QByteArray::number(record.number) + ' ' + QByteArray::number(record.line)
            + ' ' + record.fault.toUtf8() + '|' + hexOf(record.fields.join('\x01')));
    }
    return records;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(data, qsizetype(size));
    const QByteArray detail = "input " + hexOf(bytes);
    checkSameInPieces(bytes, detail, described);

    for (const CsvRecord &record : readCsvRecords(bytes)) {
        const std::optional<Entry> entry = entryOfCsvRecord(record);
        if (!entry || !record.fault.isEmpty())
            continue;
        const QByteArray row = csvRowOfEntry(*entry);
        const QList<CsvRecord> back = readCsvRecords(row);
        FUZZ_CHECK(
            back.size() == 1 && back.front().fault.isEmpty(), detail + "\nrow " + hexOf(row));
        const std::optional<Entry> twice = entryOfCsvRecord(back.front());
        FUZZ_CHECK(twice && twice->fields == entry->fields, detail + "\nrow " + hexOf(row));
    }
    return 0;
}
