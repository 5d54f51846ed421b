#pragma once

#include <QByteArrayList>
#include <QList>
#include <QString>
#include <functional>

struct CsvRecord
{
    int number = 0; // counted from 1, the header included
    qsizetype line = 0; // where it starts, counted from 1
    QByteArrayList fields;
    QString fault; // empty when the record is whole
};

// Reads comma-separated records (RFC 4180) as the bytes arrive: fields in double quotes may hold
// commas, line breaks and doubled quotes; records end with CR LF, LF or CR. Empty lines between
// records are skipped. A quote still open at the end makes a last record with a fault.
class CsvReader
{
public:
    using Take = std::function<void(CsvRecord &record)>;
    explicit CsvReader(Take take);

    void feed(QByteArrayView bytes);
    void finish();

private:
    enum class State { FieldStart, Unquoted, Quoted, QuoteInQuoted, AfterCr };

    // A byte outside quotes: the start of a quoted field, a separator, a line break or text.
    void outsideQuotes(char c);
    void endField();
    void endRecord();

    Take m_take;
    State m_state = State::FieldStart;
    qsizetype m_line = 1;
    int m_records = 0;
    bool m_quotedAny = false;
    char m_previous = 0;
    QByteArray m_field;
    CsvRecord m_record;
};

// Every record of `bytes`, fed in pieces of `piece` bytes (all at once when 0).
QList<CsvRecord> readCsvRecords(QByteArrayView bytes, qsizetype piece = 0);
