#pragma once

#include "sync_state.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

// The cards a first sync into an empty Data pulled as they came, each entry written as soon as
// its card was fetched: what the sync must still hold of them for the whole book is only their
// records for the state, kept here as the state file's bytes (a few hundred bytes a card, where
// a card decoded holds eleven strings), so that its memory goes with one batch of cards, not the
// book. A card's outcome waits here until the run says it in the order of the cards' hrefs.
class PulledCards
{
public:
    enum class Outcome : quint8 {
        Written, // its entry is written: "pulled", and a record in the state
        Failed, // its entry could not be written: "failed", with why
        Unwritten, // the run stopped before it: said nothing, as a stopped run says
        Withdrawn, // another card of its name came: planned with it instead, never said here
    };

    // Room for the outcomes of `cards` cards, as many as the sync fetches.
    explicit PulledCards(qsizetype cards);

    // Keeps `record` (its fields those of the entry written) in the order of the cards' hrefs.
    void add(const SyncedContact &record, Outcome outcome, const QString &why = QString());
    // The card of `key` (a case-folded name) taken so far, if any.
    std::optional<qsizetype> find(const QString &key) const;
    void withdraw(qsizetype index);

    qsizetype size() const { return m_cards.size(); }
    Outcome outcome(qsizetype index) const { return m_cards[index].outcome; }
    QString why(qsizetype index) const { return m_why.value(index); }
    SyncedContact record(qsizetype index) const;
    QString href(qsizetype index) const;
    EntryName name(qsizetype index) const;

    // How many records the state gets: the cards written.
    qint64 written() const { return m_written; }
    // The state file: `header` and then the records of the cards written, in their order, made
    // where the records are (the header in the room kept before them), without a copy of them.
    QByteArray fileBytes(const QByteArray &header);
    // The records of the cards written, in their order.
    QByteArrayView records();

private:
    // Sixteen bytes a card: one for every card of the book.
    struct Card
    {
        qsizetype at = 0;
        qint32 size = 0;
        Outcome outcome = Outcome::Written;
    };
    // Drops the records of the cards not written, once: what follows holds only the state's.
    void keepWrittenOnly();

    QByteArray m_bytes; // the room for a header, then the records
    QList<Card> m_cards;
    // The cards by the hash of their case-folded name: a name's own string for every card of a
    // large book would be as large again as its record.
    QMultiHash<size_t, qsizetype> m_byKey;
    QHash<qsizetype, QString> m_why;
    qint64 m_written = 0;
    bool m_compacted = false;
};
