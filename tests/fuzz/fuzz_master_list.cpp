// MasterList::load on any file: the names are sorted (the collation, then code units) and no two
// name the same file, each line of the file is listed under the first spelling of its file, the
// fast load gives the list that adding the lines one by one gives, and save writes the names so
// that a load reads them back. The first input byte picks the locale, and with its top bit set
// the same checks run on a list of the file's lines repeated past 16,384 names.

#include "byte_text.h"
#include "file_names.h"
#include "file_system.h"
#include "fuzz_support.h"
#include "master_list.h"
#include "text_lines.h"
#include "tovrin_error.h"

#include <QCollator>
#include <QMultiHash>

namespace {

// The files as the program reaches them: one for the whole run, as the program has one.
FileSystem fileSystem;

const QString ListPath = QStringLiteral(".\\data\\MasterList.tvx");

QByteArray listed(const QStringList &names)
{
    QByteArray out;
    for (const QString &name : names)
        out += unitsOf(name) + "| ";
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    enterWorkingFolder();
    static const QList<QLocale> locales = { QLocale(QStringLiteral("en_US")), QLocale::c(),
        QLocale(QStringLiteral("de_DE")), QLocale(QStringLiteral("tr_TR")) };
    static QList<MasterList> empty = [] {
        QList<MasterList> lists;
        for (const QLocale &locale : locales)
            lists.append(MasterList(fileSystem, locale));
        return lists;
    }();
    const qsizetype which = data[0] % locales.size();
    const QByteArrayView file(data + 1, qsizetype(size - 1));
    writeRaw("Data/masterlist.tvx", file);

    MasterList loaded = empty[which];
    loaded.load(ListPath);
    const QStringList &names = loaded.names();
    const QStringList lines = textLines(file);
    const QByteArray detail = "locale " + locales[which].name().toUtf8() + "\nfile " + hexOf(file)
        + "\nnames " + listed(names);

    QCollator collator(locales[which]);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const auto checkLoaded = [&](const MasterList &list, const QStringList &inOrder,
                                 const QStringList &fileLines, const QByteArray &about) {
        // In the collation's order, names it finds equal in the order of their code units.
        for (qsizetype i = 0; i + 1 < inOrder.size(); ++i) {
            const int c = collator.compare(inOrder[i], inOrder[i + 1]);
            FUZZ_CHECK(c < 0 || (c == 0 && inOrder[i] < inOrder[i + 1]),
                about + "\nat " + QByteArray::number(i));
        }
        // No two of them the same file, wherever the collation puts them.
        QMultiHash<quint64, QString> files;
        for (const QString &name : inOrder) {
            const quint64 fingerprint = FileNames::fileNameFingerprint(name);
            for (auto it = files.constFind(fingerprint);
                 it != files.cend() && it.key() == fingerprint; ++it)
                FUZZ_CHECK(
                    !FileNames::isSameFileName(*it, name), about + "\nname " + unitsOf(name));
            files.insert(fingerprint, name);
        }
        // Every line is listed, under the first line that names the same file.
        QList<bool> seen(inOrder.size(), false);
        for (const QString &line : fileLines) {
            const qsizetype at = list.indexOf(line);
            FUZZ_CHECK(at >= 0, about + "\nline " + unitsOf(line));
            if (!seen[at])
                FUZZ_CHECK(inOrder[at] == line, about + "\nline " + unitsOf(line));
            seen[at] = true;
        }
        FUZZ_CHECK(!seen.contains(false), about);
    };
    checkLoaded(loaded, names, lines, detail);

    MasterList added = empty[which];
    for (const QString &line : lines)
        added.add(line);
    FUZZ_CHECK(added.names() == names, detail + "\nadded " + listed(added.names()));

    loaded.save(ListPath);
    const QByteArray saved = readRaw("Data/masterlist.tvx");
    FUZZ_CHECK(saved == bytesOfLines(names), detail + "\nsaved " + hexOf(saved));
    MasterList again = empty[which];
    again.load(ListPath);
    FUZZ_CHECK(again.names() == names, detail + "\nagain " + listed(again.names()));
    // Loaded again into lists that hold these names already, or others.
    loaded.load(ListPath);
    FUZZ_CHECK(loaded.names() == names, detail + "\nreloaded " + listed(loaded.names()));
    MasterList other = empty[which];
    other.add(QStringLiteral("Other-Name"));
    writeRaw("Data/masterlist.tvx", file);
    other.load(ListPath);
    FUZZ_CHECK(other.names() == names, detail + "\nover others " + listed(other.names()));

    // Taking every name out again, from the front, leaves an empty list that saves as zero bytes.
    while (!loaded.names().isEmpty())
        loaded.removeAt(loaded.indexOf(loaded.names().first()));
    loaded.save(ListPath);
    FUZZ_CHECK(readRaw("Data/masterlist.tvx").isEmpty(), detail);

    // A list long enough for the load to sort on several threads (16,384 names and more): the
    // file's lines again and again, each round with its number after them. Sorted, one name for
    // each file and every line under its first spelling is the order that adding them one by one
    // gives: the order is total over different files. Only for inputs whose first byte has its
    // top bit set, as each costs seconds here.
    const QList<QByteArrayView> parts = splitLines(file);
    if ((data[0] & 0x80) && !parts.isEmpty()) {
        QByteArray many;
        QStringList manyLines;
        for (qsizetype round = 0; manyLines.size() < 16384; ++round) {
            for (const QByteArrayView part : parts) {
                const QByteArray line = part.toByteArray() + QByteArray::number(round);
                many += line + "\r\n";
                manyLines.append(textFromBytes(line));
            }
        }
        writeRaw("Data/masterlist.tvx", many);
        MasterList manyLoaded = empty[which];
        manyLoaded.load(ListPath);
        checkLoaded(manyLoaded, manyLoaded.names(), manyLines,
            "locale " + locales[which].name().toUtf8() + "\nmany lines of file " + hexOf(file));
    }
    return 0;
}
