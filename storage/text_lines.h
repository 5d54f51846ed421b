#pragma once

#include <QByteArrayView>
#include <QList>
#include <QStringList>

// The line rule shared by entry files and the master list file. A NUL byte ends the text. A line
// runs to the next CR, LF or the end; after it one CR and then one LF are skipped, so CR LF, a lone
// CR and a lone LF each end one line while LF CR ends two. The break that ends the text opens no
// further line, and an empty text has no lines.
QList<QByteArrayView> splitLines(QByteArrayView bytes);

// Hands each line of `bytes` under that rule to `take(line)`, in order, until `take` returns
// false. Returns whether every line was taken.
template<typename Take>
bool forEachLine(QByteArrayView bytes, Take take);

// The same lines for bytes that arrive piece by piece: each line is handed over as soon as its
// end is known, whatever the pieces' bounds.
class LineStream
{
public:
    // Takes the next piece and hands each line it completes to `take(line)`. Returns false once
    // `take` has returned false or the text has ended at a NUL byte: nothing more is handed over
    // then, save the line still open at the NUL, which finish() hands over.
    template<typename Take>
    bool feed(QByteArrayView piece, Take take);

    // Ends the text, handing over the line still open, if any. Returns false when `take` did
    // (now or before).
    template<typename Take>
    bool finish(Take take);

private:
    QByteArray m_open;
    bool m_skipLf = false;
    bool m_ended = false;
    bool m_stopped = false;
};

// The lines of a file's bytes, decoded.
QStringList textLines(QByteArrayView bytes);

// The bytes of a file holding `lines`, every one ended by CR LF.
QByteArray bytesOfLines(const QStringList &lines);

// The first CR or LF at or after `at` in p[0, size), or `size`.
qsizetype lineEnd(const char *p, qsizetype at, qsizetype size);

template<typename Take>
bool forEachLine(QByteArrayView bytes, Take take)
{
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes = bytes.first(nul);
    const char *p = bytes.data();
    const qsizetype size = bytes.size();
    qsizetype at = 0;
    while (at < size) {
        const qsizetype end = lineEnd(p, at, size);
        if (!take(bytes.sliced(at, end - at)))
            return false;
        at = end;
        if (at < size && p[at] == '\r')
            ++at;
        if (at < size && p[at] == '\n')
            ++at;
    }
    return true;
}

template<typename Take>
bool LineStream::feed(QByteArrayView piece, Take take)
{
    if (m_ended || m_stopped)
        return false;
    const qsizetype nul = piece.indexOf('\0');
    if (nul >= 0)
        piece = piece.first(nul);
    const char *p = piece.data();
    const qsizetype size = piece.size();
    qsizetype at = 0;
    // A CR that ended the last piece may be followed by the LF of the same break.
    if (m_skipLf && size > 0) {
        if (p[0] == '\n')
            at = 1;
        m_skipLf = false;
    }
    while (at < size) {
        const qsizetype end = lineEnd(p, at, size);
        if (end == size) {
            m_open.append(p + at, size - at);
            break;
        }
        bool more;
        if (m_open.isEmpty()) {
            more = take(piece.sliced(at, end - at));
        } else {
            m_open.append(p + at, end - at);
            more = take(QByteArrayView(m_open));
            m_open.clear();
        }
        if (!more) {
            m_stopped = true;
            return false;
        }
        at = end + 1;
        if (p[end] == '\r') {
            if (at == size)
                m_skipLf = true;
            else if (p[at] == '\n')
                ++at;
        }
    }
    if (nul >= 0) {
        m_ended = true;
        return false;
    }
    return true;
}

template<typename Take>
bool LineStream::finish(Take take)
{
    if (m_stopped)
        return false;
    if (m_open.isEmpty())
        return true;
    const bool taken = take(QByteArrayView(m_open));
    m_open.clear();
    m_stopped = !taken;
    return taken;
}
