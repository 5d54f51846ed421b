// The name-to-path layer. The first input byte picks how the rest becomes text (decoded bytes, or
// raw UTF-16 code units with lone surrogates) and what it is:
//  - an entry name: refused by the name check, with the design's messages and nothing touched, or
//    a native path "Data/<one name>" that is neither "." nor "..": the name as written if it is
//    there, else the first name there that equals it ignoring case (also one just made behind the
//    storage's back), else as written; a write and delete of the entry change nothing outside Data;
//  - a whole program path: a native path, if any, is relative and has no empty, "." or ".." part.
// The working folder holds a few names that inputs may reach ignoring letter case: entries, one in
// Windows-1252 bytes, a folder named like an entry and a leftover temporary file.

#include "byte_text.h"
#include "entry_file.h"
#include "file_names.h"
#include "file_system.h"
#include "fuzz_support.h"
#include "native_files.h"
#include "text_lines.h"
#include "tovrin_error.h"

#include <climits>
#include <fcntl.h>
#include <sys/file.h>

namespace {

// The files as the program reaches them: one for the whole run, as the program has one.
FileSystem fileSystem;

void prepareFolder()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    enterWorkingFolder();
    ::mkdir("Data/Sub-Folder.dat", 0755);
    writeRaw("Data/Smith-John.dat", "kept\r\n");
    writeRaw("Data/M\xFC-x.dat", "kept\r\n");
    // The temporary file of a writer that is still writing: it holds the file's lock, which this
    // descriptor keeps for the whole run. No lookup takes it up, and no writer removes it.
    writeRaw("Data/.tovrin-AAAAAA", "kept\r\n");
    ::flock(::open("Data/.tovrin-AAAAAA", O_RDONLY | O_CLOEXEC), LOCK_EX);
    writeRaw("victim-x.dat", "kept\r\n");
}

QString errorOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const TovrinError &error) {
        return error.message();
    }
    return QString();
}

// What `part` must resolve to in a folder holding `listing` (in byte order): the part as
// written when that is there, else the first name equal to it ignoring letter case, else the part
// as written.
QByteArray expectedName(const QList<QByteArray> &listing, const QString &part)
{
    const QByteArray written = bytesFromText(part);
    if (listing.contains(written))
        return written;
    for (const QByteArray &name : listing) {
        if (QString::compare(textFromBytes(name), part, Qt::CaseInsensitive) == 0)
            return name;
    }
    return written;
}

// `variant`: 0 for none, else first a file is made in Data behind the storage's back, named as
// the entry's file in upper (1) or lower (2) case, which the entry must then resolve to.
void checkEntryName(const QString &text, int variant)
{
    static const QList<QByteArray> top = namesIn(".");
    static const QList<QByteArray> initial = namesIn("Data");
    // The entry whose name is the text (or the text and "-" when it holds no "-").
    Entry entry;
    const qsizetype hyphen = text.indexOf(u'-');
    entry[EntryField::LastName] = hyphen < 0 ? text : text.first(hyphen);
    entry[EntryField::FirstName] = hyphen < 0 ? QString() : text.sliced(hyphen + 1);
    const EntryName name = entry.name();
    const QString path = entryPath(name);
    const QByteArray detail = "name " + unitsOf(name);

    if (!FileNames::isAllowedName(name)) {
        FUZZ_CHECK(errorOf([&] { writeEntry(fileSystem, entry); }) == "Cannot create file " + path,
            detail);
        FUZZ_CHECK(
            errorOf([&] { readEntry(fileSystem, name); }) == "Cannot open file " + path, detail);
        deleteEntry(fileSystem, name);
        FUZZ_CHECK(namesIn(".") == top && namesIn("Data") == initial, detail);
        return;
    }

    QByteArray made;
    if (variant != 0) {
        const QString other
            = (variant == 1 ? name.toUpper() : name.toLower()) + (variant == 1 ? ".DAT" : ".dat");
        made = "Data/" + bytesFromText(other);
        if (made.size() - 5 > NAME_MAX || !FileNames::isAllowedName(other)
            || initial.contains(made.sliced(5)))
            made.clear();
        else
            writeRaw(made.constData(), "made\r\n");
    }
    const QList<QByteArray> data = namesIn("Data");

    const auto native = fileSystem.native().nativePath(path);
    FUZZ_CHECK(native.has_value(), detail);
    const QList<QByteArray> parts = native->split('/');
    FUZZ_CHECK(parts.size() == 2 && parts[0] == "Data", detail + "\npath " + *native);
    FUZZ_CHECK(
        !parts[1].isEmpty() && parts[1] != "." && parts[1] != "..", detail + "\npath " + *native);
    const QByteArray expected = expectedName(data, name + ".dat");
    FUZZ_CHECK(parts[1] == expected, detail + "\npath " + *native + "\nexpected Data/" + expected);

    // Through the real storage: the file appears in Data only, reads back, and goes again.
    const bool existed = data.contains(parts[1]);
    const QByteArray before = existed ? readRaw(native->constData()) : QByteArray();
    const QString writeError = errorOf([&] { writeEntry(fileSystem, entry); });
    // A folder in the entry's place, or a name longer than the file system allows.
    if (parts[1] == "Sub-Folder.dat" || parts[1].size() > NAME_MAX) {
        FUZZ_CHECK(writeError == "Cannot create file " + path, detail);
    } else {
        FUZZ_CHECK(writeError.isEmpty(), detail + "\nerror " + writeError.toUtf8());
        // Text that no decoding gives (a lone surrogate) reads back as the bytes it was written as.
        const QStringList lines(entry.fields.begin(), entry.fields.end());
        FUZZ_CHECK(readRaw(native->constData()) == bytesOfLines(lines), detail);
        const Entry back = readEntry(fileSystem, name);
        FUZZ_CHECK(
            QStringList(back.fields.begin(), back.fields.end()) == textLines(bytesOfLines(lines)),
            detail);
    }
    FUZZ_CHECK(namesIn(".") == top, detail);
    QList<QByteArray> now = namesIn("Data");
    now.removeOne(parts[1]);
    QList<QByteArray> was = data;
    was.removeOne(parts[1]);
    FUZZ_CHECK(now == was, detail + "\npath " + *native);
    if (existed) {
        if (writeError.isEmpty())
            writeRaw(native->constData(), before);
    } else {
        deleteEntry(fileSystem, name);
        FUZZ_CHECK(namesIn("Data") == data, detail + "\npath " + *native);
    }
    if (!made.isEmpty())
        ::unlink(made.constData());
    FUZZ_CHECK(namesIn("Data") == initial, detail);
}

void checkProgramPath(const QString &path)
{
    const auto native = fileSystem.native().nativePath(path);
    if (!native)
        return;
    const QByteArray detail = "path " + unitsOf(path) + "\nnative " + *native;
    FUZZ_CHECK(!native->startsWith('/'), detail);
    for (const QByteArray &part : native->split('/'))
        FUZZ_CHECK(!part.isEmpty() && part != "." && part != "..", detail);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    prepareFolder();
    const QByteArrayView rest(data + 1, qsizetype(size - 1));
    const QString text = (data[0] & 1) ? unitsFromBytes(rest) : textFromBytes(rest);
    if (data[0] & 2)
        checkProgramPath(text);
    else
        checkEntryName(text, (data[0] >> 2) % 3);
    return 0;
}
