// The part of SyncRun that pulls a first sync's cards into an empty Data as they come.
#include "sync_run.h"

#include "data_paths.h"
#include "failure_of.h"
#include "pulled_cards.h"

#include <algorithm>

using Outcome = PulledCards::Outcome;

bool SyncRun::pullAsFetched(const RemoteContact &card)
{
    // Nothing was agreed and Data held no entry: the plan would pull this card, unless another
    // card of the book has its name, which a later batch may bring. Then neither is pulled.
    const QString key = card.entry.name().toCaseFolded();
    if (m_namesOfSeveral.contains(key))
        return false;
    if (const std::optional<qsizetype> taken = m_pulled->find(key)) {
        withdrawPull(*taken);
        m_namesOfSeveral.insert(key);
        return false;
    }
    const SyncedContact record { card.href, card.etag, card.uid, card.entry.name(), card.entry };
    if (m_stopped) {
        m_pulled->add(record, Outcome::Unwritten);
        return true;
    }
    const Written written = addWrite(card.entry);
    m_pulled->add(record, written.written ? Outcome::Written : Outcome::Failed, written.failure);
    return true;
}

void SyncRun::withdrawPull(qsizetype index)
{
    const SyncedContact record = m_pulled->record(index);
    if (m_pulled->outcome(index) == Outcome::Written) {
        // Its entry may still wait in the batch: put in place, then taken out with its name, as
        // a deletion here is, so that a sync killed meanwhile leaves no name without a file.
        placeWrites();
        if (const std::optional<QString> failure
            = failureOf([&] { deleteHereNow({ record.name }); })) {
            error(*failure);
            m_failed = true;
        }
    }
    m_pulled->withdraw(index);
    m_withdrawn.append({ record.href, record.etag, record.uid, record.entry, QString() });
}

void SyncRun::keepPulledSoFar()
{
    if (!m_pulled)
        return;
    placeWrites();
    if (m_listChanged) {
        if (const std::optional<QString> failure
            = failureOf([this] { m_list.save(DataPaths::MasterList); }))
            error(*failure);
    }
    int done = 0;
    sayPulledBefore(QString(), done);
}

void SyncRun::takeBackWithdrawn(QList<RemoteContact> &there)
{
    if (m_withdrawn.isEmpty())
        return;
    there.append(std::exchange(m_withdrawn, {}));
    std::sort(there.begin(), there.end(),
        [](const RemoteContact &a, const RemoteContact &b) { return a.href < b.href; });
}

void SyncRun::sayPulledBefore(const QString &href, int &done)
{
    for (; m_pulled && m_pulledSaid < m_pulled->size(); ++m_pulledSaid) {
        if (!href.isEmpty() && !(m_pulled->href(m_pulledSaid) < href))
            return;
        const Outcome outcome = m_pulled->outcome(m_pulledSaid);
        if (outcome == Outcome::Withdrawn)
            continue;
        if (++done % 1000 == 0)
            error(QStringLiteral("%1 changes made").arg(done));
        const EntryName name = m_pulled->name(m_pulledSaid);
        if (const QString why = m_pulled->why(m_pulledSaid); !why.isEmpty())
            fail(name, why);
        if (outcome == Outcome::Written)
            say(QStringLiteral("pulled"), name);
    }
}
