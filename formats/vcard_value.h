#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

// How a vCard writes text inside a value, and how a content line is folded: the one codec the
// reader's mapping, the writer and the patch of a server's card share, so that what one writes the
// others read back the same.
namespace VCardValue {

// A value's text with its backslash escapes undone. 3.0 and 4.0 escape "\n", "\\", "\;" and
// "\,"; some programs also escape ":" (Gmail) or write a capital "\N". Any other backslash is
// taken as written, as 2.1 has no escapes of its own.
QString unescaped(QStringView text);

// Which escapes a card's version has.
enum class Escapes {
    // 3.0 and 4.0: "\\", "\;", "\," and line breaks as "\n".
    Full,
    // 2.1: "\;" only, in structured values; line breaks stay, for quoted-printable to carry.
    TwoOne,
};

// `text` escaped for a value. A lone low surrogate (a byte that was not UTF-8, kept by the entry
// file's codec) becomes U+FFFD, as it has no UTF-8 of its own; CR LF, CR and LF are each one line
// break.
QString escaped(const QString &text, Escapes escapes = Escapes::Full);

// The parts of a value split at the separators (";" between components, "," between a list's
// items) that are not escaped, still escaped; at least `count` parts, the missing ones empty.
QList<QStringView> rawParts(QStringView text, QChar separator, qsizetype count = 0);

// The components of a structured value, split at the semicolons that are not escaped, each
// unescaped; at least `count` of them.
QStringList components(QStringView text, qsizetype count);

// 2.1's quoted-printable: every octet outside printable ASCII, and "=", as "=XX".
QByteArray quotedPrintable(QByteArrayView bytes);
// Its soft line breaks gone already; an "=" not followed by two hex digits stays as it is.
QByteArray fromQuotedPrintable(QByteArrayView text);

enum class Folding {
    // A line break and a space, as every version reads.
    Space,
    // For a quoted-printable value: a soft line break ("=" and a line break), which 2.1 readers
    // expect, and never inside an "=XX".
    SoftBreak,
};

// A content line folded at 75 octets, never inside a UTF-8 sequence, ended by CR LF.
QByteArray foldedLine(QByteArrayView line, Folding folding = Folding::Space);

} // namespace VCardValue
