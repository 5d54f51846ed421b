#include "entry_block.h"

namespace {

constexpr int Margin = 10;
constexpr int LinePitch = 100;

// The labels end in two spaces; the field follows with nothing in between.
constexpr const char16_t *Labels[EntryFieldCount] = {
    u"First Name:  ",
    u"Last Name:  ",
    u"Address Line 1:  ",
    u"Address Line 2:  ",
    u"City:  ",
    u"State:  ",
    u"Zip:  ",
    u"Phone:  ",
    u"Fax:  ",
    u"E-mail:  ",
    u"Notes:  ",
};

QString firstLine(const QString &text)
{
    const qsizetype end = text.indexOf(QStringLiteral("\r\n"));
    return end < 0 ? text : text.left(end);
}

} // namespace

QList<PrintedLine> entryBlock(const Entry &entry, int offset)
{
    QList<PrintedLine> lines;
    lines.reserve(EntryFieldCount);
    for (int k = 0; k < EntryFieldCount; ++k) {
        const QString &field = entry.fields[std::size_t(k)];
        const QString text = EntryField(k) == EntryField::Notes ? firstLine(field) : field;
        lines.append(
            { Margin, offset + Margin + k * LinePitch, QString::fromUtf16(Labels[k]) + text });
    }
    return lines;
}
