/*
 * Reads the arguments from left to right into words and a format, and returns a message at the
 * first one it cannot use. A later --format overrides an earlier one.
 */
#include "query_request.h"

#include "contact_match.h"

std::variant<QueryRequest, QString> queryRequest(const QByteArrayList &args)
{
    QueryRequest request;
    QStringList words;
    bool onlyWords = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QByteArray &arg = args[i];
        // After "--" a word may begin with a dash.
        if (onlyWords || !arg.startsWith('-')) {
            words.append(QString::fromLocal8Bit(arg));
        } else if (arg == "--") {
            onlyWords = true;
        } else if (arg == "--format" && i + 1 < args.size()) {
            // Takes the value along with the option; a --format with nothing after it ends in the
            // usage message below.
            const QByteArray name = args[++i];
            if (name == "mutt")
                request.format = AnswerFormat::Mutt;
            else if (name == "plain")
                request.format = AnswerFormat::Plain;
            else if (name == "json")
                request.format = AnswerFormat::Json;
            else
                return QStringLiteral("query --format is mutt, plain or json");
        } else {
            return QStringLiteral("query takes --format mutt|plain|json and words");
        }
    }
    request.words = queryWords(words);
    // Tests the folded words rather than the arguments, as those are what is searched for.
    if (request.words.isEmpty())
        return QStringLiteral("query needs a word to look for");
    return request;
}
