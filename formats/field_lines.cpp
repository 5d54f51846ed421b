/*
 * Splits text into lines and joins the parts that are not empty.
 */
#include "field_lines.h"

namespace FieldLines {

QStringList lines(const QString &text)
{
    QString normal = text;
    // CR LF goes first: replacing each CR before it would make two breaks of one and add an empty
    // line.
    normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    return normal.split(u'\n');
}

QString joined(const QStringList &parts, const QString &separator)
{
    QStringList kept;
    for (const QString &part : parts) {
        if (!part.isEmpty())
            kept.append(part);
    }
    return kept.join(separator);
}

QString oneLine(const QString &text)
{
    QStringList parts = lines(text);
    for (QString &part : parts)
        part = part.trimmed();
    return joined(parts, QStringLiteral(", "));
}

} // namespace FieldLines
