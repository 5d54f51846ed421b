// The CSV reader on any bytes: the records are the same however the bytes are cut into pieces,
// and every record of eleven fields, written as a row and read back, gives the same entry. Taken
// as another program's CSV, with the first record as its header, no row gives a single-line field
// that holds a line break.

#include "csv_reader.h"
#include "fuzz_cards.h"
#include "other_programs_csv.h"
#include "tovrin_csv.h"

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
        const std::optional<Entry> entry = TovrinCsv::entryOfRecord(record);
        if (!entry || !record.fault.isEmpty())
            continue;
        const QByteArray row = TovrinCsv::rowOfEntry(*entry);
        const QList<CsvRecord> back = readCsvRecords(row);
        FUZZ_CHECK(
            back.size() == 1 && back.front().fault.isEmpty(), detail + "\nrow " + hexOf(row));
        const std::optional<Entry> twice = TovrinCsv::entryOfRecord(back.front());
        FUZZ_CHECK(twice && twice->fields == entry->fields, detail + "\nrow " + hexOf(row));
    }

    const QList<CsvRecord> records = readCsvRecords(bytes);
    if (!records.isEmpty()) {
        bool windows1252 = false;
        const OtherProgramsCsv columns
            = OtherProgramsCsv::ofHeader(records.front().fields, windows1252);
        for (qsizetype k = 1; k < records.size(); ++k) {
            const CardEntry mapped
                = columns.entryOf(OtherProgramsCsv::rowText(records[k].fields, windows1252));
            for (int f = 0; f < int(EntryField::Notes); ++f) {
                const QString &text = mapped.entry.fields[std::size_t(f)];
                FUZZ_CHECK(!text.contains(u'\r') && !text.contains(u'\n'), detail);
            }
        }
    }
    return 0;
}
