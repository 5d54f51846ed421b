#include "pulled_cards.h"

#include "state_stream.h"

#include <QDataStream>
#include <QIODevice>
#include <cstring>
#include <utility>

namespace {

// Room for the state file's header before the records: its magic, versions, count and sync
// token. A token longer than this (none seen is near it) costs one copy of the records.
constexpr qsizetype HeaderRoom = 4096;

} // namespace

PulledCards::PulledCards(qsizetype cards)
    : m_bytes(HeaderRoom, '\0')
{
    m_cards.reserve(cards);
}

void PulledCards::add(const SyncedContact &record, Outcome outcome, const QString &why)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(StateStream::Version);
    StateStream::writeRecord(out, record);
    const qsizetype index = m_cards.size();
    m_cards.append({ m_bytes.size(), qint32(bytes.size()), outcome });
    // Grown by reserve, which reallocates in place (for a large block, the kernel moves its
    // pages): QByteArray's append allocates anew and copies, so that for a moment the records
    // took twice their size.
    if (m_bytes.capacity() - m_bytes.size() < bytes.size())
        m_bytes.reserve(qMax(2 * m_bytes.capacity(), m_bytes.size() + bytes.size()));
    m_bytes.append(bytes);
    m_byKey.insert(qHash(record.name.toCaseFolded()), index);
    if (!why.isEmpty())
        m_why.insert(index, why);
    m_written += outcome == Outcome::Written;
}

std::optional<qsizetype> PulledCards::find(const QString &key) const
{
    for (auto at = m_byKey.constFind(qHash(key)); at != m_byKey.cend() && at.key() == qHash(key);
         ++at) {
        if (m_cards[*at].outcome != Outcome::Withdrawn && name(*at).toCaseFolded() == key)
            return *at;
    }
    return std::nullopt;
}

void PulledCards::withdraw(qsizetype index)
{
    m_written -= m_cards[index].outcome == Outcome::Written;
    m_cards[index].outcome = Outcome::Withdrawn;
}

SyncedContact PulledCards::record(qsizetype index) const
{
    const Card &card = m_cards[index];
    QDataStream in(QByteArray::fromRawData(m_bytes.constData() + card.at, card.size));
    in.setVersion(StateStream::Version);
    SyncedContact record;
    StateStream::readRecord(in, StateStream::StateVersion, record);
    return record;
}

QString PulledCards::href(qsizetype index) const
{
    const Card &card = m_cards[index];
    QDataStream in(QByteArray::fromRawData(m_bytes.constData() + card.at, card.size));
    in.setVersion(StateStream::Version);
    return StateStream::readText(in, StateStream::StateVersion);
}

EntryName PulledCards::name(qsizetype index) const
{
    const Card &card = m_cards[index];
    QDataStream in(QByteArray::fromRawData(m_bytes.constData() + card.at, card.size));
    in.setVersion(StateStream::Version);
    StateStream::readText(in, StateStream::StateVersion); // the href
    QByteArray etag;
    in >> etag;
    StateStream::readText(in, StateStream::StateVersion); // the uid
    return StateStream::readText(in, StateStream::StateVersion);
}

void PulledCards::keepWrittenOnly()
{
    if (std::exchange(m_compacted, true))
        return;
    qsizetype to = HeaderRoom;
    for (Card &card : m_cards) {
        if (card.outcome != Outcome::Written)
            continue;
        if (to != card.at)
            std::memmove(m_bytes.data() + to, m_bytes.constData() + card.at, size_t(card.size));
        card.at = to;
        to += card.size;
    }
    m_bytes.truncate(to);
    m_byKey.clear();
}

QByteArrayView PulledCards::records()
{
    keepWrittenOnly();
    return QByteArrayView(m_bytes).sliced(HeaderRoom);
}

QByteArray PulledCards::fileBytes(const QByteArray &header)
{
    keepWrittenOnly();
    if (header.size() > HeaderRoom)
        return header + records().toByteArray();
    char *start = m_bytes.data() + HeaderRoom - header.size();
    std::memcpy(start, header.constData(), size_t(header.size()));
    return QByteArray::fromRawData(start, m_bytes.size() - (HeaderRoom - header.size()));
}
