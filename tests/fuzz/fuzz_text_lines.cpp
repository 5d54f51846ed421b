// The line rule: splitLines against a second formulation of it, textLines as the decoded lines,
// and bytesOfLines writing back bytes that split into the same lines.

#include "byte_text.h"
#include "fuzz_support.h"
#include "text_lines.h"

namespace {

// The rule said another way: drop a byte-order mark at the start, cut at the first NUL, make every
// CR LF and then every lone CR an LF, split at LF, and drop the empty piece after the last break.
QList<QByteArray> referenceLines(QByteArrayView input)
{
    QByteArray text = input.toByteArray();
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    if (const qsizetype nul = text.indexOf('\0'); nul >= 0)
        text.truncate(nul);
    text.replace("\r\n", "\n").replace('\r', '\n');
    if (text.isEmpty())
        return {};
    QList<QByteArray> lines = text.split('\n');
    if (text.endsWith('\n'))
        lines.removeLast();
    return lines;
}

QByteArray joined(const QList<QByteArray> &lines)
{
    QByteArray out;
    for (const QByteArray &line : lines)
        out += hexOf(line) + " | ";
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView input(data, qsizetype(size));

    QList<QByteArray> lines;
    for (QByteArrayView line : splitLines(input)) {
        // A line is a piece of the input, never a copy or a view past its end.
        FUZZ_CHECK(line.isEmpty()
                || (line.data() >= input.data()
                    && line.data() + line.size() <= input.data() + input.size()),
            hexOf(input));
        lines.append(line.toByteArray());
    }
    const QList<QByteArray> expected = referenceLines(input);
    FUZZ_CHECK(lines == expected,
        "input " + hexOf(input) + "\nsplit " + joined(lines) + "\nexpected " + joined(expected));

    const QStringList texts = textLines(input);
    FUZZ_CHECK(texts.size() == lines.size(), hexOf(input));
    QByteArray written;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        FUZZ_CHECK(texts[i] == textFromBytes(lines[i]), hexOf(lines[i]));
        written += lines[i] + "\r\n";
    }

    // Written back, every line keeps its bytes and gets CR LF, after a byte-order mark where the
    // first line itself begins with one; that splits into the same lines.
    if (!texts.isEmpty() && texts[0].startsWith(QChar(0xFEFF)))
        written.prepend("\xEF\xBB\xBF");
    const QByteArray rewritten = bytesOfLines(texts);
    FUZZ_CHECK(rewritten == written, "input " + hexOf(input) + "\nwritten " + hexOf(rewritten));
    FUZZ_CHECK(textLines(rewritten) == texts, hexOf(rewritten));
    return 0;
}
