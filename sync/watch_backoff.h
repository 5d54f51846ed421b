#pragma once

#include <chrono>

// When a watcher asks a failing server again: 5 s after the first failed attempt, twice as long
// after each one after it, at most 15 minutes. A login refused three attempts running waits the
// full 15 minutes at once: a wrong password tried in a loop could lock the account.
class WatchBackoff
{
public:
    enum class Outcome { Reached, Unreachable, Refused, ServerError };
    // What an attempt changed of whether the server is away.
    enum class Change { None, WentAway, CameBack };

    static constexpr std::chrono::milliseconds First = std::chrono::seconds(5);
    static constexpr std::chrono::milliseconds Longest = std::chrono::minutes(15);
    static constexpr int RefusalsBeforeLongest = 3;

    Change note(Outcome outcome);

    bool failing() const { return m_wait.count() > 0; }
    // The wait before the next attempt; zero while the server answers.
    std::chrono::milliseconds wait() const { return m_wait; }

private:
    std::chrono::milliseconds m_wait { 0 };
    int m_refused = 0;
};
