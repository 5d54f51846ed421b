/*
 * Turns each attempt's outcome into the next wait, and reports a change only at the attempt where
 * the server goes away or comes back.
 */
#include "watch_backoff.h"

#include <algorithm>

WatchBackoff::Change WatchBackoff::note(Outcome outcome)
{
    // Taken before m_wait changes, because failing() is derived from it.
    const bool wasFailing = failing();
    if (outcome == Outcome::Reached) {
        m_wait = std::chrono::milliseconds(0);
        m_refused = 0;
        return wasFailing ? Change::CameBack : Change::None;
    }
    if (outcome == Outcome::Refused)
        ++m_refused;
    m_wait = wasFailing ? std::min(2 * m_wait, Longest) : First;
    if (m_refused >= RefusalsBeforeLongest)
        m_wait = Longest;
    return wasFailing ? Change::None : Change::WentAway;
}
