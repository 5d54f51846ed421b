#pragma once

#include "contact.h"

#include <QByteArray>
#include <QStringList>
#include <optional>
#include <vector>

// The folded text of many contacts laid out as grep finds a word in a file: one run of UTF-8 for
// each slice of a few thousand contacts, every contact's text followed by a line break. The first
// word of a query is looked for through each run as one (the C library's memmem, the slices side
// by side on every core), and the other words only inside the contacts it was found in. At
// 100,000 contacts (10.5 MB) that is 0.3 ms on 15 cores; a search of each contact's own UTF-16
// text took 19 ms.
class FoldedRun
{
public:
    FoldedRun();
    // The run of `contacts`, in their order.
    explicit FoldedRun(const std::vector<Contact> &contacts);
    ~FoldedRun();
    FoldedRun(FoldedRun &&) noexcept;
    FoldedRun &operator=(FoldedRun &&) noexcept;

    // What matchingContacts(contacts, words) gives for the contacts the run was made of; none
    // when a word holds a character that stands for a byte that is not UTF-8 (see byte_text.h),
    // which the run keeps as no word can match it.
    std::optional<std::vector<qsizetype>> matching(const QStringList &words) const;

private:
    struct Slice;
    std::vector<Slice> m_slices;
};
