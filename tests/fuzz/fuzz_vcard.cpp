// The vCard reader on any bytes: the cards are the same however the bytes are cut into pieces;
// every card maps to an entry whose single-line fields hold no line break; and an entry taken
// from a card, written as a vCard and read back, maps to the same entry.

#include "card_entry.h"
#include "fuzz_cards.h"
#include "vcard_reader.h"
#include "vcard_writer.h"

namespace {

QByteArray describe(const VCard &card)
{
    QByteArray out = QByteArray::number(card.number) + ' ' + QByteArray::number(card.line) + ' '
        + card.fault.toUtf8() + '\n';
    for (const VCardProperty &p : card.properties) {
        out += p.name + ';' + p.types.join(',') + ';' + QByteArray::number(p.pref) + ';'
            + p.valueType + ';' + (p.binary ? "b" : "") + ':' + p.value.toUtf8() + '\n';
    }
    return out;
}

QList<QByteArray> described(QByteArrayView bytes, qsizetype piece)
{
    QList<QByteArray> cards;
    for (const VCard &card : readVCards(bytes, piece))
        cards.append(describe(card));
    return cards;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(data, qsizetype(size));
    const QByteArray detail = "input " + hexOf(bytes);
    checkSameInPieces(bytes, detail, described);

    for (const VCard &card : readVCards(bytes)) {
        const CardEntry mapped = entryFromCard(card);
        for (int k = 0; k < int(EntryField::Notes); ++k) {
            const QString &field = mapped.entry.fields[std::size_t(k)];
            FUZZ_CHECK(!field.contains(u'\r') && !field.contains(u'\n'), detail);
        }
        if (!card.fault.isEmpty() || mapped.empty)
            continue;
        const QByteArray written = vCardOfEntry(mapped.entry);
        const QList<VCard> back = readVCards(written);
        FUZZ_CHECK(
            back.size() == 1 && back.front().fault.isEmpty(), detail + "\nwritten " + written);
        const Entry twice = entryFromCard(back.front()).entry;
        FUZZ_CHECK(twice.fields == mapped.entry.fields, detail + "\nwritten " + written);
    }
    return 0;
}
