// The byte/text codec: every byte string survives bytes -> text -> bytes unchanged, the text holds
// no surrogate that is not part of a pair or an escape, valid UTF-8 decodes as Qt decodes it, and
// text without lone surrogates encodes as Qt encodes it; the buffer forms (decodeBytes,
// encodedSize, encodeText) agree with the string forms.

#include "byte_text.h"
#include "fuzz_support.h"

#include <QStringDecoder>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(data, qsizetype(size));

    const QString text = textFromBytes(bytes);
    FUZZ_CHECK(bytesFromText(text) == bytes, "bytes " + hexOf(bytes) + "\ntext " + unitsOf(text));

    bool escaped = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (QChar::isHighSurrogate(u)) {
            FUZZ_CHECK(i + 1 < text.size() && text[i + 1].isLowSurrogate(),
                "bytes " + hexOf(bytes) + "\ntext " + unitsOf(text));
            ++i;
        } else if (QChar::isLowSurrogate(u)) {
            // Escapes stand for the bytes 80 to FF only: ASCII is always valid.
            FUZZ_CHECK(
                u >= 0xDC80 && u <= 0xDCFF, "bytes " + hexOf(bytes) + "\ntext " + unitsOf(text));
            escaped = true;
        }
    }
    // Bytes that Qt decodes and encodes back unchanged are valid UTF-8 and decode the same here;
    // bytes decoded without any escape are valid UTF-8.
    // (Qt's decoder skips an initial byte order mark unless told to keep it; here it is text.)
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    const QString qtText = decoder(bytes);
    if (qtText.toUtf8() == bytes)
        FUZZ_CHECK(text == qtText,
            "bytes " + hexOf(bytes) + "\ntext " + unitsOf(text) + "\nQt " + unitsOf(qtText));
    if (!escaped)
        FUZZ_CHECK(text == qtText,
            "bytes " + hexOf(bytes) + "\ntext " + unitsOf(text) + "\nQt " + unitsOf(qtText));

    // The buffer forms of the codec give what the string forms give.
    std::vector<char16_t> decoded(std::size_t(bytes.size()) + 1);
    const qsizetype count = decodeBytes(bytes, decoded.data());
    FUZZ_CHECK(QStringView(decoded.data(), count) == text, "bytes " + hexOf(bytes));

    // The input as UTF-16 code units: any text, as a user might type or paste it.
    const QString units = unitsFromBytes(bytes);
    const QByteArray encoded = bytesFromText(units);
    FUZZ_CHECK(encodedSize(units) == encoded.size(), "text " + unitsOf(units));
    QByteArray buffer(encoded.size() + 1, '\xAA');
    FUZZ_CHECK(encodeText(units, buffer.data()) == buffer.data() + encoded.size()
            && buffer.first(encoded.size()) == encoded && buffer.back() == '\xAA',
        "text " + unitsOf(units));
    bool loneSurrogate = false;
    for (qsizetype i = 0; i < units.size(); ++i) {
        if (units[i].isHighSurrogate() && i + 1 < units.size() && units[i + 1].isLowSurrogate())
            ++i;
        else if (units[i].isSurrogate())
            loneSurrogate = true;
    }
    if (!loneSurrogate) {
        FUZZ_CHECK(
            encoded == units.toUtf8(), "text " + unitsOf(units) + "\nbytes " + hexOf(encoded));
        FUZZ_CHECK(textFromBytes(encoded) == units,
            "text " + unitsOf(units) + "\nbytes " + hexOf(encoded));
    }
    return 0;
}
