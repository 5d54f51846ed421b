/*
 * Turns the contacts found into the bytes that a query prints. queryAnswer picks the format: the
 * line formats go through addressLines, with a count in front for mutt, and JSON through
 * jsonAnswer. Both take indexes into `contacts`, keep their order, and pass text through shownUtf8
 * so that the output is valid UTF-8.
 */
#include "query_answer.h"

#include "byte_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The keys of the eleven fields in a JSON answer; scripts depend on them.
constexpr const char *JsonKeys[EntryFieldCount] = { "first_name", "last_name", "address_line_1",
    "address_line_2", "city", "state", "zip", "phone", "fax", "email", "notes" };

// A field in a line of tab-separated columns: a tab inside it would start another column.
QString column(const QString &text)
{
    QString shown = text;
    shown.replace(u'\t', u' ');
    return shown;
}

QString shownText(QStringView text) { return QString::fromUtf8(shownUtf8(text)); }

// Writes a line for each address, so a contact with two addresses gives two lines and one without
// gives none. The count in mutt's first line is of contacts and can differ from the number of
// lines.
QByteArray addressLines(const std::vector<Contact> &contacts, const std::vector<qsizetype> &found)
{
    QByteArray lines;
    for (const qsizetype i : found) {
        const Entry &entry = contacts[std::size_t(i)].entry;
        const QString rest
            = u'\t' + column(personName(entry)) + u'\t' + column(entry[EntryField::Phone]) + u'\n';
        for (const QString &address : emailAddresses(entry[EntryField::Email]))
            lines += shownUtf8(address + rest);
    }
    return lines;
}

QByteArray foundLine(qsizetype count)
{
    if (count == 0)
        return "Tovrin: no entry found\n";
    if (count == 1)
        return "Tovrin: 1 entry found\n";
    return "Tovrin: " + QByteArray::number(count) + " entries found\n";
}

QByteArray jsonAnswer(const std::vector<Contact> &contacts, const std::vector<qsizetype> &found)
{
    QByteArray out = "[";
    for (const qsizetype i : found) {
        const Contact &contact = contacts[std::size_t(i)];
        QJsonObject object;
        for (int k = 0; k < EntryFieldCount; ++k)
            object.insert(
                QLatin1String(JsonKeys[k]), shownText(contact.entry.fields[std::size_t(k)]));
        object.insert(QLatin1String("entry"), shownText(contact.name));
        // The exact bytes of the name, since the "entry" text may have had some of them replaced
        // by U+FFFD.
        object.insert(
            QLatin1String("entry_hex"), QString::fromLatin1(bytesFromText(contact.name).toHex()));
        // A size above 1 means that something follows the opening bracket, so a comma is due. With
        // nothing found the answer is "[]" and a line break.
        out += (out.size() > 1 ? ",\n" : "\n")
            + QJsonDocument(object).toJson(QJsonDocument::Compact);
    }
    return out + (out.size() > 1 ? "\n]\n" : "]\n");
}

} // namespace

// Replaces only lone units from DC80 to DCFF: the pair D83D DC80 is U+1F480 and stays whole, while
// DC80 by itself becomes U+FFFD.
QByteArray shownUtf8(QStringView text)
{
    QString shown = text.toString();
    for (qsizetype i = 0; i < shown.size(); ++i) {
        // A low surrogate after a high one is half of a character beyond U+FFFF, not a byte.
        const char16_t unit = shown[i].unicode();
        if (unit >= 0xDC80 && unit <= 0xDCFF && !(i > 0 && shown[i - 1].isHighSurrogate()))
            shown[i] = QChar::ReplacementCharacter;
    }
    return shown.toUtf8();
}

QString personName(const Entry &entry)
{
    // Trimming drops the joining space when either name is empty.
    return (entry[EntryField::FirstName] + u' ' + entry[EntryField::LastName]).trimmed();
}

QStringList emailAddresses(const QString &field)
{
    QStringList addresses;
    qsizetype start = 0;
    // Runs one step past the last character, so that the end closes an address as a separator
    // does. In "a@x, b@y" the comma at 3 closes "a@x", the space at 4 finds nothing since start is
    // 4 too, and the end at 8 closes "b@y".
    for (qsizetype i = 0; i <= field.size(); ++i) {
        if (i < field.size() && !field[i].isSpace() && field[i] != u',' && field[i] != u';')
            continue;
        if (i > start)
            addresses.append(field.sliced(start, i - start));
        start = i + 1;
    }
    return addresses;
}

QByteArray queryAnswer(
    const std::vector<Contact> &contacts, const std::vector<qsizetype> &found, AnswerFormat format)
{
    switch (format) {
    case AnswerFormat::Mutt:
        return foundLine(qsizetype(found.size())) + addressLines(contacts, found);
    case AnswerFormat::Plain:
        return addressLines(contacts, found);
    case AnswerFormat::Json:
        break;
    }
    return jsonAnswer(contacts, found);
}
