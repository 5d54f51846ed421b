#include "cached_lookup.h"
#include "contact_match.h"
#include "data_paths.h"
#include "failure_of.h"
#include "file_system.h"
#include "query_answer.h"
#include "verbs.h"

#include <cstdio>
#include <numeric>

namespace {

bool write(std::FILE *to, const QByteArray &bytes)
{
    return std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), to)
        == std::size_t(bytes.size())
        && std::fflush(to) == 0;
}

// The answer's exit status: 0 when a contact matched, 1 when none did or it cannot be told.
int answer(FileSystem &files, const QStringList &words, AnswerFormat format)
{
    if (!DataPaths::folderExists(files)) {
        write(stderr, "tovrin-cards: there is no folder Data in the current folder\n");
        return 1;
    }
    std::vector<Contact> found;
    if (const std::optional<QString> failure
        = failureOf([&] { found = lookUpThroughCache(files, words); })) {
        write(stderr, "tovrin-cards: " + shownUtf8(*failure) + '\n');
        return 1;
    }
    std::vector<qsizetype> all(found.size());
    std::iota(all.begin(), all.end(), 0);
    if (!write(stdout, queryAnswer(found, all, format))) {
        write(stderr, "tovrin-cards: cannot write to standard output\n");
        return 1;
    }
    return found.empty() ? 1 : 0;
}

} // namespace

int Verbs::query(FileSystem &files, const QByteArrayList &args)
{
    AnswerFormat format = AnswerFormat::Mutt;
    QStringList words;
    bool onlyWords = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QByteArray &arg = args[i];
        if (onlyWords || !arg.startsWith('-')) {
            words.append(QString::fromLocal8Bit(arg));
        } else if (arg == "--") {
            onlyWords = true;
        } else if (arg == "--format" && i + 1 < args.size()) {
            const QByteArray name = args[++i];
            if (name == "mutt")
                format = AnswerFormat::Mutt;
            else if (name == "plain")
                format = AnswerFormat::Plain;
            else if (name == "json")
                format = AnswerFormat::Json;
            else
                return usage("query --format is mutt, plain or json");
        } else {
            return usage("query takes --format mutt|plain|json and words");
        }
    }
    const QStringList folded = queryWords(words);
    if (folded.isEmpty())
        return usage("query needs a word to look for");
    return answer(files, folded, format);
}
