/*
 * Tells a file's format from its first bytes, testing in order for a byte-order mark, the export
 * header and BEGIN:VCARD. Each test answers Undecided while the bytes so far are only a prefix of
 * what it looks for and more may come.
 */
#include "card_format.h"

#include "tovrin_csv.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

} // namespace

CardFormat formatOf(QByteArrayView start, bool complete)
{
    if (start.startsWith("\xEF\xBB\xBF"))
        start = start.sliced(3);
    else if (!complete && QByteArrayView("\xEF\xBB\xBF").startsWith(start))
        return CardFormat::Undecided;

    const QByteArray header = TovrinCsv::header();
    // Without its line end, the header also matches a file whose lines end in LF alone.
    const QByteArrayView headerLine = QByteArrayView(header).chopped(2);
    if (start.startsWith(headerLine)) {
        const QByteArrayView rest = start.sliced(headerLine.size());
        if (rest.isEmpty())
            return complete ? CardFormat::TovrinCsv : CardFormat::Undecided;
        // A longer first line that merely begins with the header falls through to the vCard test.
        if (rest.front() == '\r' || rest.front() == '\n')
            return CardFormat::TovrinCsv;
    } else if (!complete && headerLine.startsWith(start)) {
        return CardFormat::Undecided;
    }

    qsizetype at = 0;
    while (at < start.size() && isBlank(start[at]))
        ++at;
    const QByteArrayView text = start.sliced(at);
    const QByteArrayView begin("BEGIN:VCARD");
    if (text.size() < begin.size())
        return !complete && begin.startsWith(text.toByteArray().toUpper())
            ? CardFormat::Undecided
            : CardFormat::OtherProgramsCsv;
    return text.first(begin.size()).compare(begin, Qt::CaseInsensitive) == 0
        ? CardFormat::VCard
        : CardFormat::OtherProgramsCsv;
}
