#pragma once

#include "query_request.h"

#include <QByteArray>
#include <QLocalServer>
#include <QObject>
#include <functional>
#include <optional>

class FileSystem;
class IdleExit;
class QLocalSocket;

// Answers `tovrin-cards query` for the folder this service serves, from the contacts it holds,
// at the socket RunningLookup names (the exchange is described there). A query it cannot answer
// exactly as the full command would, it declines, and the full command answers it: another folder
// or a folder it cannot be sure is this one, an option it does not know, wrong usage, Data that
// cannot be read.
class QueryListener : public QObject
{
    Q_OBJECT
public:
    struct Answer
    {
        int exitStatus = 0;
        QByteArray output;
    };
    // The answer to a query of this service's folder; none to decline it.
    using Answerer = std::function<std::optional<Answer>(const QueryRequest &)>;

    // Serves the folder `folder` (a canonical path) by `answer`, each query counting as a call
    // for `idle`; makes the socket's folder through `files`.
    QueryListener(FileSystem &files, const QString &folder, Answerer answer, IdleExit &idle,
        QObject *parent = nullptr);

    // Whether it listens: false where the user has no runtime folder or it cannot be used.
    bool isListening() const { return m_server.isListening(); }

private:
    void take();
    void answer(QLocalSocket *socket);
    // The reply to the body of a whole request.
    QByteArray replyTo(const QByteArray &body) const;

    QString m_folder;
    Answerer m_answer;
    IdleExit &m_idle;
    QLocalServer m_server;
};
