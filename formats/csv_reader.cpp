/*
 * Turns CSV bytes into records with a state machine that handles one byte at a time. Its state,
 * the open field and the open record live in members, so a call to feed may end anywhere, even
 * between CR and LF. outsideQuotes closes fields and records, and a record that is not blank goes
 * to the callback. finish must follow the last feed, or a final record without a line break is not
 * delivered.
 */
#include "csv_reader.h"

#include "read_all.h"

#include <utility>

CsvReader::CsvReader(Take take)
    : m_take(std::move(take))
{
    m_record.line = 1;
}

void CsvReader::feed(QByteArrayView bytes)
{
    for (const char c : bytes) {
        switch (m_state) {
        // The CR already ended the record, so an LF right after it is only swallowed.
        case State::AfterCr:
            m_state = State::FieldStart;
            if (c != '\n')
                outsideQuotes(c);
            break;
        case State::FieldStart:
        case State::Unquoted:
            outsideQuotes(c);
            break;
        case State::Quoted:
            if (c == '"') {
                m_state = State::QuoteInQuoted;
            } else {
                // CR LF inside quotes counts once: the CR adds the line and the LF after it does
                // not.
                if (c == '\r' || (c == '\n' && m_previous != '\r'))
                    ++m_line;
                m_field.append(c);
            }
            break;
        case State::QuoteInQuoted:
            if (c == '"') {
                m_field.append('"');
                m_state = State::Quoted;
            } else {
                // Text after a closing quote is kept, as spreadsheets do.
                m_state = State::Unquoted;
                outsideQuotes(c);
            }
            break;
        }
        m_previous = c;
    }
}

void CsvReader::outsideQuotes(char c)
{
    if (c == '"' && m_state == State::FieldStart) {
        m_state = State::Quoted;
        m_quotedAny = true;
    } else if (c == ',') {
        endField();
        m_state = State::FieldStart;
    } else if (c == '\r' || c == '\n') {
        ++m_line;
        endField();
        endRecord();
        m_state = c == '\r' ? State::AfterCr : State::FieldStart;
    } else {
        m_field.append(c);
        m_state = State::Unquoted;
    }
}

void CsvReader::finish()
{
    if (m_state == State::Quoted) {
        endField();
        m_record.fault = QStringLiteral("has a quote that is never closed");
        endRecord();
    } else if (m_state != State::AfterCr
        && (!m_record.fields.isEmpty() || !m_field.isEmpty() || m_quotedAny)) {
        endField();
        endRecord();
    }
    m_state = State::FieldStart;
}

void CsvReader::endField()
{
    m_record.fields.append(std::move(m_field));
    m_field = QByteArray();
}

void CsvReader::endRecord()
{
    // An empty line also yields one empty field; m_quotedAny keeps a line holding just "" as a
    // record.
    const bool blank
        = m_record.fields.size() == 1 && m_record.fields.front().isEmpty() && !m_quotedAny;
    if (!blank) {
        m_record.number = ++m_records;
        m_take(m_record);
    }
    m_record = CsvRecord();
    m_record.line = m_line;
    m_quotedAny = false;
}

QList<CsvRecord> readCsvRecords(QByteArrayView bytes, qsizetype piece)
{
    return readAll<CsvReader, CsvRecord>(bytes, piece);
}
