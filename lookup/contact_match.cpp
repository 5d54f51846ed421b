#include "contact_match.h"

#include "folded_text.h"

#include <algorithm>

namespace {

bool matchesEveryWord(const Contact &contact, const QStringList &words)
{
    return std::all_of(words.begin(), words.end(),
        [&](const QString &word) { return contact.folded.contains(word); });
}

// Whether the folded first or last name starts with `word`.
bool nameStartsWith(const Contact &contact, const QString &word)
{
    const QStringView folded(contact.folded);
    if (folded.startsWith(word))
        return true;
    const qsizetype lastName = folded.indexOf(u'\n') + 1;
    return lastName > 0 && folded.sliced(lastName).startsWith(word);
}

} // namespace

QStringList queryWords(const QStringList &arguments)
{
    QStringList words;
    for (const QString &argument : arguments) {
        qsizetype start = 0;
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
        if (matchesEveryWord(contact, words))
            (nameStartsWith(contact, words.front()) ? first : rest).push_back(i);
    }
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
}
