#pragma once

#include <QString>
#include <QtGlobal>
#include <cstdio>

// How far an import has come, for a person watching a terminal: one line on standard error,
// rewritten in place, "tovrin-cards: 5000 of about 20000 cards". The total is estimated from the
// share of the input read so far. Where standard error is no terminal (a log, a pipe), nothing
// is written at all.
class ImportProgress
{
public:
    // `stream` is where the line goes; `terminal` whether it is a terminal.
    ImportProgress(std::FILE *stream, bool terminal);

    // One more card; `consumed` bytes of the input's `total` (0 when unknown) are behind it.
    void card(qint64 consumed, qint64 total);
    // Takes the line away, so that what follows starts on a clean line.
    void finish();

    // The line for `cards` cards with `consumed` of `total` bytes read.
    static QString line(int cards, qint64 consumed, qint64 total);

private:
    std::FILE *m_stream;
    bool m_terminal;
    int m_cards = 0;
    bool m_shown = false;
};
