#pragma once

#include "vcard.h"

#include <QByteArray>
#include <functional>

// Reads the vCards of a file as the bytes arrive, handing each card over at its END:VCARD.
// Versions 2.1, 3.0 and 4.0 as programs write them: lines ended by CR LF, LF or CR; folding by a
// space or a tab; names and parameters in any letter case; 2.1's bare parameters; quoted-
// printable with soft line breaks; CHARSET; binary values skipped without being held, so memory
// stays within the largest card's text, however long the file. Text outside cards is ignored.
//
// Written here rather than taken from a library: EVCard (evolution-data-server) keeps 2.1's
// CHARSET and soft breaks wrong and stops at a byte-order mark; belcard reads 4.0 only.
class VCardReader
{
public:
    using Take = std::function<void(VCard &card)>;
    explicit VCardReader(Take take);

    void feed(QByteArrayView bytes);
    // Ends the input: a card still open is handed over with its fault.
    void finish();

private:
    enum class Break { None, AfterCr, After };

    void append(const char *data, qsizetype size);
    void startValue();
    // One parameter of the head into the property; an encoding it names into `encoding`.
    void takeParameter(QByteArrayView parameter, QByteArray &encoding);
    void endLine();
    void takeProperty();
    void fail(const QString &fault);
    void resetLine();

    Take m_take;
    Break m_break = Break::None;
    qsizetype m_lineNumber = 1;
    qsizetype m_logicalLine = 1;

    QByteArray m_line; // the logical line so far, unfolded; only its head when discarding
    qsizetype m_headEnd = -1; // the position of the colon that ends the head, or -1
    bool m_inQuote = false;
    char m_last = 0; // the last byte of the logical line seen, held or not
    bool m_discard = false;
    bool m_quotedPrintable = false;
    VCardProperty m_property; // what the head says about the line's property
    QByteArray m_charset;

    bool m_inCard = false;
    int m_cards = 0;
    VCard m_card;
};

// Every card of `bytes`, fed in pieces of `piece` bytes (all at once when 0).
QList<VCard> readVCards(QByteArrayView bytes, qsizetype piece = 0);
