/*
 * Splits a query into folded words and finds the contacts that hold them all, either testing each
 * contact in turn or searching a cache's joined text for the first word. Both ways gather name
 * matches and other matches apart and join them at the end, so each group keeps the contacts'
 * order.
 */
#include "contact_match.h"

#include "folded_text.h"
#include "lookup_cache.h"

#include <QStringMatcher>

#include <algorithm>

namespace {

bool matchesEveryWord(QStringView folded, const QStringList &words)
{
    return std::all_of(
        words.begin(), words.end(), [&](const QString &word) { return folded.contains(word); });
}

// Whether the folded first or last name starts with `word`.
bool nameStartsWith(QStringView folded, const QString &word)
{
    if (folded.startsWith(word))
        return true;
    // Without a line break indexOf gives -1, so lastName is 0 and the test below fails; for
    // "anna\nberg" it is 5, where "berg" starts.
    const qsizetype lastName = folded.indexOf(u'\n') + 1;
    return lastName > 0 && folded.sliced(lastName).startsWith(word);
}

} // namespace

QStringList queryWords(const QStringList &arguments)
{
    QStringList words;
    for (const QString &argument : arguments) {
        qsizetype start = 0;
        // Runs one step past the end, so that the last word is closed too: "ab c" yields its words
        // at i = 2 and i = 4.
        for (qsizetype i = 0; i <= argument.size(); ++i) {
            if (i < argument.size() && !argument[i].isSpace())
                continue;
            if (i > start)
                words.append(foldedText(QStringView(argument).sliced(start, i - start)));
            start = i + 1;
        }
    }
    // A word that folds to nothing (a lone combining accent) asks for nothing.
    words.removeAll(QString());
    return words;
}

std::vector<qsizetype> matchingContacts(
    const std::vector<Contact> &contacts, const QStringList &words)
{
    std::vector<qsizetype> first, rest;
    if (words.isEmpty())
        return first;
    for (qsizetype i = 0; i < qsizetype(contacts.size()); ++i) {
        const Contact &contact = contacts[std::size_t(i)];
        if (matchesEveryWord(contact.folded, words))
            (nameStartsWith(contact.folded, words.front()) ? first : rest).push_back(i);
    }
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
}

std::vector<qsizetype> matchingContacts(const CachedContacts &cache, const QStringList &words)
{
    std::vector<qsizetype> first, rest;
    if (words.isEmpty() || cache.size() == 0)
        return first;
    const QStringView text = cache.foldedText();
    // Where the first word occurs, as grep finds it; then only those contacts are looked at.
    const QStringMatcher matcher(words.front());
    qsizetype contact = 0;
    for (qsizetype at = matcher.indexIn(text); at >= 0;) {
        // Moves on until the next contact starts after the hit: with starts 0, 10 and 25, a hit at
        // 12 belongs to contact 1.
        while (contact + 1 < cache.size() && cache.foldedStart(contact + 1) <= at)
            ++contact;
        const QStringView folded
            = text.sliced(cache.foldedStart(contact), cache.foldedSize(contact));
        if (matchesEveryWord(folded, words))
            (nameStartsWith(folded, words.front()) ? first : rest).push_back(contact);
        // Searching on from the next contact's start keeps one with several hits from being listed
        // twice.
        if (++contact >= cache.size())
            break;
        at = matcher.indexIn(text, cache.foldedStart(contact));
    }
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
}
