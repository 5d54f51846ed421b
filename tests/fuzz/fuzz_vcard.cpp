// The vCard reader on any bytes: the cards are the same however the bytes are cut into pieces;
// every card maps to an entry whose single-line fields hold no line break; and an entry taken
// from a card, written as a vCard and read back, maps to the same entry.

#include "card_entry.h"
#include "fuzz_support.h"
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

QList<QByteArray> read(QByteArrayView bytes, qsizetype piece)
{
    QList<QByteArray> cards;
    VCardReader reader([&cards](VCard &card) { cards.append(describe(card)); });
    for (qsizetype at = 0; at < bytes.size(); at += piece)
        reader.feed(bytes.sliced(at, std::min(piece, bytes.size() - at)));
    reader.finish();
    return cards;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(data, qsizetype(size));
    const QByteArray detail = "input " + hexOf(bytes);
    const QList<QByteArray> whole = read(bytes, std::max<qsizetype>(1, bytes.size()));
    const qsizetype piece = size > 0 ? 1 + data[0] % 13 : 1;
    FUZZ_CHECK(read(bytes, piece) == whole, detail);

    QList<VCard> cards;
    VCardReader reader([&cards](VCard &card) { cards.append(card); });
    reader.feed(bytes);
    reader.finish();
    for (const VCard &card : cards) {
        const CardEntry mapped = entryFromCard(card);
        for (int k = 0; k < int(EntryField::Notes); ++k) {
            const QString &field = mapped.entry.fields[std::size_t(k)];
            FUZZ_CHECK(!field.contains(u'\r') && !field.contains(u'\n'), detail);
        }
        if (!card.fault.isEmpty() || mapped.empty)
            continue;
        const QByteArray written = vCardOfEntry(mapped.entry);
        QList<VCard> back;
        VCardReader again([&back](VCard &card) { back.append(card); });
        again.feed(written);
        again.finish();
        FUZZ_CHECK(
            back.size() == 1 && back.front().fault.isEmpty(), detail + "\nwritten " + written);
        const Entry twice = entryFromCard(back.front()).entry;
        FUZZ_CHECK(twice.fields == mapped.entry.fields, detail + "\nwritten " + written);
    }
    return 0;
}
