#include "cached_lookup.h"
#include "data_paths.h"
#include "failure_of.h"
#include "file_system.h"
#include "lookup_service.h"
#include "query_answer.h"
#include "query_request.h"
#include "verbs.h"

#include <QDir>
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
    const std::variant<QueryRequest, QString> request = queryRequest(args);
    if (const QString *problem = std::get_if<QString>(&request))
        return usage(qUtf8Printable(*problem));
    const QueryRequest &query = std::get<QueryRequest>(request);
    const int status = answer(files, query.words, query.format);
    // Asked only now, when the answer is out: a query of the desktop search's folder brings its
    // service up, and the queries that follow are answered from memory.
    LookupService::startFor(QDir::current().canonicalPath());
    return status;
}
