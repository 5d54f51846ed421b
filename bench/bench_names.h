#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

// Made-up contacts for the benchmarks: names with accented letters, mixed letter case, hyphenated
// and multi-word parts, all different from each other ignoring letter case. The same seed gives
// the same contacts on every machine.
namespace BenchNames {

struct Contact
{
    QString first;
    QString last;
    QString name() const { return last + u'-' + first; }
};

// A small deterministic generator (SplitMix64), the same everywhere.
class Random
{
public:
    explicit Random(std::uint64_t seed)
        : m_state(seed)
    {
    }
    std::uint64_t next();
    // A number in [0, bound).
    std::uint32_t below(std::uint32_t bound) { return std::uint32_t(next() % bound); }

private:
    std::uint64_t m_state;
};

// `count` contacts whose names differ ignoring letter case.
QList<Contact> contacts(qsizetype count, std::uint64_t seed = 20240611);

// The master list lines for these contacts: every name once, in shuffled order, and about one
// name in twenty repeated in another letter case, before or after the original.
QStringList masterListLines(const QList<Contact> &contacts, std::uint64_t seed = 7);

// The entry file of a contact: the ten single-line fields and zero to three lines of notes.
QByteArray entryFileBytes(const Contact &contact, Random &random);

} // namespace BenchNames
