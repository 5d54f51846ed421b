/*
 * Finds groups of entries that are, or may be, one person. Sorted indexes by e-mail, phone, fax
 * and name first yield candidate pairs, and only those are judged. likeness then drops a pair or
 * makes it a link, and each link joins its ends in one or both union-find forests: one for
 * same-person links, one for links of either kind. collect turns the forests into groups after the
 * last join, since a root may change until then.
 */
#include "duplicate_groups.h"

#include <algorithm>
#include <numeric>
#include <tuple>

namespace {

using Pair = std::pair<qsizetype, qsizetype>;

// The smaller position goes first, so a pair found through several keys is the same value each
// time and duplicateGroups can remove the repeats. Equal positions occur when the reversed-name
// look-up finds the entry itself.
void addPair(std::vector<Pair> &pairs, qsizetype a, qsizetype b)
{
    if (a != b)
        pairs.emplace_back(std::min(a, b), std::max(a, b));
}

// Every two entries that share a non-empty key.
template <typename KeyOf>
void sharingKey(
    const std::vector<std::optional<PersonKeys>> &keys, KeyOf keyOf, std::vector<Pair> &pairs)
{
    std::vector<std::pair<quint64, qsizetype>> index;
    for (qsizetype at = 0; at < qsizetype(keys.size()); ++at) {
        if (keys[at] && keyOf(*keys[at]) != 0)
            index.emplace_back(keyOf(*keys[at]), at);
    }
    // Sorting puts equal keys side by side, with positions ascending. A run at positions 2, 5 and
    // 9 gives the pairs (2,5), (2,9) and (5,9).
    std::sort(index.begin(), index.end());
    for (std::size_t from = 0; from < index.size();) {
        std::size_t to = from + 1;
        while (to < index.size() && index[to].first == index[from].first)
            ++to;
        for (std::size_t i = from; i < to; ++i) {
            for (std::size_t j = i + 1; j < to; ++j)
                addPair(pairs, index[i].second, index[j].second);
        }
        from = to;
    }
}

// The comparison order makes nested runs: one last name, within it one first letter, within that
// one first name. compatibleWithin depends on the letter coming before the first name.
struct NameIndexed
{
    quint64 last;
    char32_t letter;
    quint64 first;
    qsizetype at;
    bool operator<(const NameIndexed &o) const
    {
        return std::tie(last, letter, first, at) < std::tie(o.last, o.letter, o.first, o.at);
    }
};

// The entries of one last name whose first names are compatible: equal, one empty, or one the
// initial of the other. Sorted by first letter and first name, each kind is a run of its own.
void compatibleWithin(const std::vector<NameIndexed> &run,
    const std::vector<std::optional<PersonKeys>> &keys, std::vector<Pair> &pairs)
{
    for (std::size_t i = 0; i < run.size(); ++i) {
        const PersonKeys &k = *keys[run[i].at];
        // An entry without a first name goes with every later one of the run, whatever its letter.
        // Earlier ones are not looked at, so this relies on such entries sorting ahead of the
        // named ones.
        if (k.firstName == 0) {
            for (std::size_t j = i + 1; j < run.size(); ++j)
                addPair(pairs, run[i].at, run[j].at);
            continue;
        }
        // The loop runs to the end of the letter instead of stopping at a different first name,
        // because an initial has another key than the full names it matches and may stand anywhere
        // among them.
        for (std::size_t j = i + 1; j < run.size() && run[j].letter == run[i].letter; ++j) {
            if (run[j].first == run[i].first || k.firstIsInitial || keys[run[j].at]->firstIsInitial)
                addPair(pairs, run[i].at, run[j].at);
        }
    }
}

void compatiblyNamed(const std::vector<std::optional<PersonKeys>> &keys, std::vector<Pair> &pairs)
{
    std::vector<NameIndexed> index;
    for (qsizetype at = 0; at < qsizetype(keys.size()); ++at) {
        if (keys[at])
            index.push_back({ keys[at]->lastName, keys[at]->firstLetter, keys[at]->firstName, at });
    }
    std::sort(index.begin(), index.end());
    for (std::size_t from = 0; from < index.size();) {
        std::size_t to = from + 1;
        while (to < index.size() && index[to].last == index[from].last)
            ++to;
        compatibleWithin({ index.begin() + from, index.begin() + to }, keys, pairs);
        from = to;
    }
    // A name the other way round: this entry's first and last name are another's last and first.
    std::vector<std::tuple<quint64, quint64, qsizetype>> byName;
    for (const NameIndexed &entry : index)
        byName.emplace_back(entry.last, entry.first, entry.at);
    std::sort(byName.begin(), byName.end());
    for (const NameIndexed &entry : index) {
        // Positions start at 0, so the bound lands on the first entry with the swapped names. Both
        // entries of a reversed pair find each other; the repeat is removed later.
        auto at = std::lower_bound(
            byName.begin(), byName.end(), std::tuple(entry.first, entry.last, qsizetype(0)));
        for (; at != byName.end() && std::get<0>(*at) == entry.first
             && std::get<1>(*at) == entry.last;
             ++at)
            addPair(pairs, entry.at, std::get<2>(*at));
    }
}

class Components
{
public:
    explicit Components(std::size_t size)
        : m_parent(size)
    {
        std::iota(m_parent.begin(), m_parent.end(), qsizetype(0));
    }
    // Each step points an entry at its grandparent, which shortens the path for later calls.
    // Looking up a root therefore writes to m_parent.
    qsizetype root(qsizetype at)
    {
        while (m_parent[at] != at)
            at = m_parent[at] = m_parent[m_parent[at]];
        return at;
    }
    void join(qsizetype a, qsizetype b) { m_parent[root(a)] = root(b); }

private:
    std::vector<qsizetype> m_parent;
};

// The groups of the components that `wanted` picks, each with the links `linkIn` keeps.
template <typename Wanted, typename LinkIn>
void collect(Components &components, const std::vector<PersonLink> &links, Wanted wanted,
    LinkIn linkIn, bool same, std::vector<DuplicateGroup> &groups)
{
    std::vector<std::pair<qsizetype, PersonLink>> byRoot;
    for (const PersonLink &link : links) {
        // An entry without a kept link never gets here, so each group has at least two members.
        if (linkIn(link))
            byRoot.emplace_back(components.root(link.a), link);
    }
    // Only the roots are compared, and a stable sort keeps the links of one root in the order they
    // came in, which is the order of their ends.
    std::stable_sort(byRoot.begin(), byRoot.end(),
        [](const auto &x, const auto &y) { return x.first < y.first; });
    for (std::size_t from = 0; from < byRoot.size();) {
        std::size_t to = from + 1;
        while (to < byRoot.size() && byRoot[to].first == byRoot[from].first)
            ++to;
        DuplicateGroup group;
        group.same = same;
        for (std::size_t k = from; k < to; ++k) {
            group.links.push_back(byRoot[k].second);
            group.members.push_back(byRoot[k].second.a);
            group.members.push_back(byRoot[k].second.b);
        }
        std::sort(group.members.begin(), group.members.end());
        group.members.erase(
            std::unique(group.members.begin(), group.members.end()), group.members.end());
        if (wanted(group))
            groups.push_back(std::move(group));
        from = to;
    }
}

} // namespace

std::vector<DuplicateGroup> duplicateGroups(const std::vector<std::optional<PersonKeys>> &keys)
{
    std::vector<Pair> pairs;
    sharingKey(
        keys, [](const PersonKeys &k) { return k.email; }, pairs);
    sharingKey(
        keys, [](const PersonKeys &k) { return k.phone; }, pairs);
    sharingKey(
        keys, [](const PersonKeys &k) { return k.fax; }, pairs);
    compatiblyNamed(keys, pairs);
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());

    std::vector<PersonLink> links;
    Components same(keys.size()), any(keys.size());
    for (const auto &[a, b] : pairs) {
        // Both keys exist: the indexes leave out entries without keys, so no pair refers to one.
        const PersonLink link { a, b, likeness(*keys[a], *keys[b]),
            evidenceBetween(*keys[a], *keys[b]) };
        if (link.likeness == Likeness::Nothing)
            continue;
        links.push_back(link);
        any.join(a, b);
        if (link.likeness == Likeness::Same)
            same.join(a, b);
    }
    std::vector<DuplicateGroup> groups;
    collect(
        same, links, [](const DuplicateGroup &) { return true; },
        [](const PersonLink &link) { return link.likeness == Likeness::Same; }, true, groups);
    // A possible group is more than a same-person group: one of its possible links joins two.
    collect(
        any, links,
        [&](const DuplicateGroup &group) {
            // With 1-2 and 2-3 the same and 1-3 only possible, 1 and 3 already share a root in
            // `same`, so no possible group is made. With 1-2 the same and 2-4 possible, the group
            // 1, 2, 4 is kept beside the group 1, 2.
            return std::any_of(group.links.begin(), group.links.end(), [&](const PersonLink &l) {
                return l.likeness == Likeness::Possible && same.root(l.a) != same.root(l.b);
            });
        },
        [](const PersonLink &) { return true; }, false, groups);
    // Groups of one kind share no entry, so their first members differ and the order is fully
    // determined.
    std::sort(groups.begin(), groups.end(), [](const DuplicateGroup &x, const DuplicateGroup &y) {
        if (x.same != y.same)
            return x.same;
        return x.members.front() < y.members.front();
    });
    return groups;
}
