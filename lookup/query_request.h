#pragma once

#include "query_answer.h"

#include <QByteArrayList>
#include <QStringList>
#include <variant>

// A query as the arguments after "query" ask for it: its folded words and the answer's format.
struct QueryRequest
{
    QStringList words;
    AnswerFormat format = AnswerFormat::Mutt;
};

// The query `args` ask for, or, when they are wrong usage, what is wrong with them.
std::variant<QueryRequest, QString> queryRequest(const QByteArrayList &args);
