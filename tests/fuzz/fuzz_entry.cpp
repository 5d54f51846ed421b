// readEntry on any file: the fields are the lines in order, the notes the lines from the eleventh
// on joined with CR LF, a short file fails at its first missing line after handing over the
// lines before it; an entry read is written back as the bytes of its lines and reads back equal.

#include "byte_text.h"
#include "entry_file.h"
#include "file_names.h"
#include "file_system.h"
#include "fuzz_support.h"
#include "native_files.h"
#include "text_lines.h"
#include "tovrin_error.h"

#include <climits>

namespace {

// The files as the program reaches them: one for the whole run, as the program has one.
FileSystem fileSystem;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    enterWorkingFolder();
    const QByteArrayView file(data, qsizetype(size));
    writeRaw("Data/b-a.DAT", file);
    const QStringList lines = textLines(file);
    const QByteArray detail = "file " + hexOf(file);

    QStringList delivered;
    QString error;
    try {
        readEntry(fileSystem, QStringLiteral("B-A"), [&](EntryField field, const QString &text) {
            FUZZ_CHECK(int(field) == delivered.size(), detail);
            delivered.append(text);
        });
    } catch (const TovrinError &e) {
        error = e.message();
    }

    const int fields = 11;
    if (lines.size() < fields) {
        FUZZ_CHECK(error == QStringLiteral("List index out of bounds (%1)").arg(lines.size()),
            detail + "\nerror " + error.toUtf8());
        FUZZ_CHECK(delivered == lines, detail);
        return 0;
    }
    FUZZ_CHECK(error.isEmpty(), detail + "\nerror " + error.toUtf8());
    FUZZ_CHECK(delivered.size() == fields, detail);
    FUZZ_CHECK(delivered.first(fields - 1) == lines.first(fields - 1), detail);
    FUZZ_CHECK(delivered.last() == lines.sliced(fields - 1).join(QStringLiteral("\r\n")), detail);

    const Entry entry = readEntry(fileSystem, QStringLiteral("b-A"));
    FUZZ_CHECK(QStringList(entry.fields.begin(), entry.fields.end()) == delivered, detail);

    // Written back under its own name: the bytes of its lines, read back equal. The only file left
    // in Data afterwards is the input's (which a name equal to "B-A" replaces).
    QString writeError;
    try {
        writeEntry(fileSystem, entry);
    } catch (const TovrinError &e) {
        writeError = e.message();
    }
    const EntryName name = entry.name();
    if (!FileNames::isAllowedName(name) || bytesFromText(name).size() + 4 > NAME_MAX) {
        FUZZ_CHECK(writeError == "Cannot create file " + entryPath(name),
            detail + "\nerror " + writeError.toUtf8());
    } else {
        FUZZ_CHECK(writeError.isEmpty(), detail + "\nerror " + writeError.toUtf8());
        FUZZ_CHECK(readEntry(fileSystem, name).fields == entry.fields, detail);
        // A file as the program writes them (CR LF after every line, no NUL) is written back
        // byte for byte.
        QByteArray canonical;
        for (QByteArrayView line : splitLines(file))
            canonical += line.toByteArray() + "\r\n";
        const auto native = fileSystem.native().nativePath(entryPath(name));
        FUZZ_CHECK(native.has_value(), detail);
        if (canonical == file)
            FUZZ_CHECK(readRaw(native->constData()) == file,
                detail + "\nwritten " + hexOf(readRaw(native->constData())));
        FUZZ_CHECK(readRaw(native->constData()) == bytesOfLines(delivered), detail);
        QList<QByteArray> files = namesIn("Data");
        files.removeOne(native->sliced(5));
        files.removeOne("b-a.DAT");
        FUZZ_CHECK(files.isEmpty(), detail);
        deleteEntry(fileSystem, name);
    }
    const QList<QByteArray> left = namesIn("Data");
    FUZZ_CHECK(left.isEmpty() || left == QList<QByteArray> { "b-a.DAT" }, detail);
    return 0;
}
