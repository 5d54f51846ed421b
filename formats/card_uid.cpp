#include "card_uid.h"

#include "byte_text.h"

#include <QUuid>

namespace {

// The namespace of Tovrin's entry names; fixed for good, since every UID ever exported hangs on it.
const QUuid EntryNames(0x6b1c3f0a, 0x52d4, 0x4e8b, 0x9a, 0x37, 0x1d, 0x5e, 0xc2, 0x84, 0x7f, 0x90);

// The name with every code point simply case folded, as the same-file rule compares names
// (QStringView::compare ignoring case): a high and a low surrogate as one code point, any other
// unit as itself, so the bytes of a name that is not UTF-8 stay as they are.
QString folded(QStringView name)
{
    QString out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t unit = name[i].unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < name.size()
            && QChar::isLowSurrogate(name[i + 1].unicode())) {
            const char32_t code
                = QChar::toCaseFolded(QChar::surrogateToUcs4(unit, name[i + 1].unicode()));
            out.append(QChar::highSurrogate(code)).append(QChar::lowSurrogate(code));
            ++i;
        } else {
            out.append(QChar(char16_t(QChar::toCaseFolded(char32_t(unit)))));
        }
    }
    return out;
}

} // namespace

QString cardUid(const EntryName &name)
{
    return QUuid::createUuidV5(EntryNames, bytesFromText(folded(name)))
        .toString(QUuid::WithoutBraces);
}
