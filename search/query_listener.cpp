#include "query_listener.h"

#include "idle_exit.h"
#include "own_folders.h"
#include "running_lookup.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>

namespace {

const QByteArray Greeting = "tovrin-query 1 ";
// A query's arguments are a few words: anything longer is nobody's query.
constexpr qsizetype LongestRequest = 1 << 20;

// The body of a request once all of it came: none while more is to come, an empty one for what
// is no request.
std::optional<QByteArray> bodyOf(const QByteArray &received)
{
    const qsizetype lineEnd = received.indexOf('\n');
    if (lineEnd < 0)
        return received.size() > 64 ? std::optional(QByteArray()) : std::nullopt;
    if (lineEnd < Greeting.size() || !received.startsWith(Greeting))
        return QByteArray();
    bool isNumber = false;
    const qsizetype length
        = received.sliced(Greeting.size(), lineEnd - Greeting.size()).toLongLong(&isNumber);
    if (!isNumber || length < 0 || length > LongestRequest)
        return QByteArray();
    if (received.size() - lineEnd - 1 < length)
        return std::nullopt;
    return received.sliced(lineEnd + 1, length);
}

// The folder a request names, decoded only when decoding keeps its bytes: two folders must
// never be taken for one.
std::optional<QString> folderOf(const QByteArray &bytes)
{
    const QString path = QFile::decodeName(bytes);
    if (QFile::encodeName(path) != bytes || !path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    return path;
}

// The folder and the verb's arguments of a request, the folder option taken out; none when it
// is not a query in the simple forms a mail client's configuration gives.
std::optional<std::pair<QString, QByteArrayList>> queryOf(const QByteArray &body)
{
    if (!body.endsWith('\0'))
        return std::nullopt;
    QByteArrayList parts = body.chopped(1).split('\0');
    QByteArray folder = parts.takeFirst();
    if (parts.value(0) == "--folder" && parts.size() > 2) {
        folder = parts[1].startsWith('/') ? parts[1] : folder + '/' + parts[1];
        parts.remove(0, 2);
    }
    if (parts.value(0) != "query" || parts.contains("--folder"))
        return std::nullopt;
    parts.removeFirst();
    const std::optional<QString> path = folderOf(folder);
    if (!path)
        return std::nullopt;
    return std::pair { *path, parts };
}

} // namespace

QueryListener::QueryListener(
    FileSystem &files, const QString &folder, Answerer answer, IdleExit &idle, QObject *parent)
    : QObject(parent)
    , m_folder(folder)
    , m_answer(std::move(answer))
    , m_idle(idle)
{
    const QByteArray path = QByteArray::fromStdString(RunningLookup::socketPath());
    if (path.isEmpty() || m_folder.isEmpty()
        || !makeOwnFolders(files, path.first(path.lastIndexOf('/'))))
        return;
    // Only the user reaches the socket: the runtime folder is the user's alone, and the socket
    // is made so too.
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(QFile::decodeName(path));
    m_server.listen(QFile::decodeName(path));
    connect(&m_server, &QLocalServer::newConnection, this, &QueryListener::take);
}

void QueryListener::take()
{
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { answer(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        answer(socket);
    }
}

void QueryListener::answer(QLocalSocket *socket)
{
    const std::optional<QByteArray> body = bodyOf(socket->peek(LongestRequest + 64));
    if (!body)
        return;
    // A request is answered once; what else the socket sends is not read.
    disconnect(socket, nullptr, this, nullptr);
    m_idle.called();
    socket->write(replyTo(*body));
    socket->disconnectFromServer();
}

QByteArray QueryListener::replyTo(const QByteArray &body) const
{
    const QByteArray declined = "declined\n";
    const std::optional<std::pair<QString, QByteArrayList>> query = queryOf(body);
    if (!query || QFileInfo(query->first).canonicalFilePath() != m_folder)
        return declined;
    const std::variant<QueryRequest, QString> asked = queryRequest(query->second);
    const QueryRequest *request = std::get_if<QueryRequest>(&asked);
    const std::optional<Answer> answer = request ? m_answer(*request) : std::nullopt;
    if (!answer)
        return declined;
    return "answered " + QByteArray::number(answer->exitStatus) + ' '
        + QByteArray::number(answer->output.size()) + '\n' + answer->output;
}
