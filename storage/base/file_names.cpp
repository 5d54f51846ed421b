#include "file_names.h"

#include <QChar>

namespace FileNames {

bool isAllowedName(QStringView name)
{
    for (QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 32)
            return false;
        switch (u) {
        case '\\':
        case '/':
        case ':':
        case '*':
        case '?':
        case '"':
        case '<':
        case '>':
        case '|':
            return false;
        default:
            break;
        }
    }
    return true;
}

bool isSameFileName(QStringView a, QStringView b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

quint64 fileNameFingerprint(QStringView name)
{
    // QStringView::compare ignoring case folds unit by unit, a low surrogate after a high one as
    // the whole code point, and finds two names equal when they have as many units and every
    // folded unit is the same; this hashes exactly that sequence (FNV-1a, then a final mix).
    quint64 hash = 0xCBF29CE484222325ull ^ quint64(name.size());
    char32_t last = 0;
    for (const QChar c : name) {
        const char16_t unit = c.unicode();
        char32_t code = unit;
        if (QChar::isLowSurrogate(code) && QChar::isHighSurrogate(last))
            code = QChar::surrogateToUcs4(char16_t(last), unit);
        last = unit;
        const char32_t folded = code < 0x80 ? (code >= 'A' && code <= 'Z' ? code + 32 : code)
                                            : QChar::toCaseFolded(code);
        hash = (hash ^ folded) * 0x100000001B3ull;
    }
    hash ^= hash >> 33;
    hash *= 0xFF51AFD7ED558CCDull;
    hash ^= hash >> 33;
    return hash;
}

} // namespace FileNames
