#include "test_server.h"

namespace {

DavReply fromRadicale(const PrivateRadicale::Reply &reply)
{
    DavReply answer;
    answer.status = reply.status;
    answer.body = reply.body;
    if (!reply.etag.isEmpty())
        answer.headers.append({ "ETag", reply.etag });
    return answer;
}

PrivateRadicale::Reply toRadicale(const DavReply &reply)
{
    return { reply.status, reply.body, reply.header("ETag") };
}

// The cards of a book as one body: each card's name, its length and its bytes.
QByteArray cardsBody(const QMap<QString, QByteArray> &cards)
{
    QByteArray body;
    for (auto at = cards.cbegin(); at != cards.cend(); ++at)
        body
            += at.key().toUtf8() + '\n' + QByteArray::number(at.value().size()) + '\n' + at.value();
    return body;
}

QMap<QString, QByteArray> cardsOf(const QByteArray &body)
{
    QMap<QString, QByteArray> cards;
    for (qsizetype at = 0; at < body.size();) {
        const qsizetype nameEnd = body.indexOf('\n', at);
        const qsizetype sizeEnd = body.indexOf('\n', nameEnd + 1);
        if (nameEnd < 0 || sizeEnd < 0)
            break;
        const qsizetype size = body.mid(nameEnd + 1, sizeEnd - nameEnd - 1).toLongLong();
        cards.insert(QString::fromUtf8(body.mid(at, nameEnd - at)), body.mid(sizeEnd + 1, size));
        at = sizeEnd + 1 + size;
    }
    return cards;
}

} // namespace

TestServer::TestServer(
    Recording &recording, Mode mode, PrivateRadicale::Transport transport, Kind kind)
    : m_recording(recording)
{
    if (mode == Mode::Replay)
        return;
    if (kind == Kind::Xandikos)
        m_live = std::make_unique<PrivateXandikos>();
    else
        m_live = std::make_unique<PrivateRadicale>(transport);
    if (m_live->skipReason().isEmpty())
        m_recording.name(QStringLiteral("{origin}"), m_live->root().toString().chopped(1));
}

QString TestServer::skipReason() const { return m_live ? m_live->skipReason() : QString(); }

QUrl TestServer::root() const
{
    return m_live ? m_live->root() : QUrl(QString::fromLatin1(ReplayOrigin) + u'/');
}

QUrl TestServer::book() const
{
    return m_live ? m_live->book() : root().resolved(QUrl(QStringLiteral("/alice/contacts/")));
}

QString TestServer::caFile() const { return m_live ? m_live->caFile() : QString(); }

DavReply TestServer::call(const DavRequest &request, const std::function<DavReply()> &live)
{
    if (!m_live)
        return m_recording.answer(Recording::Side::Test, request);
    const DavReply reply = live();
    m_recording.append(Recording::Side::Test, request, reply);
    return reply;
}

PrivateRadicale::Reply TestServer::put(const QString &name, const QByteArray &card)
{
    return toRadicale(call({ "PUT", book().resolved(QUrl(name)), card, {} },
        [&] { return fromRadicale(m_live->put(name, card)); }));
}

PrivateRadicale::Reply TestServer::remove(const QString &name)
{
    return toRadicale(call({ "DELETE", book().resolved(QUrl(name)), QByteArray(), {} },
        [&] { return fromRadicale(m_live->remove(name)); }));
}

QMap<QString, QByteArray> TestServer::cards()
{
    return cardsOf(call({ "CARDS", book(), QByteArray(), {} }, [&] {
        DavReply reply;
        reply.status = 200;
        reply.body = cardsBody(m_live->cards());
        return reply;
    }).body);
}

bool TestServer::makeBook(const QString &name, const QString &displayName)
{
    const QUrl url = root().resolved(QUrl(QStringLiteral("/alice/%1/").arg(name)));
    return call({ "MKBOOK", url, displayName.toUtf8(), {} }, [&] {
        DavReply reply;
        reply.status = m_live->makeBook(name, displayName) ? 201 : 500;
        return reply;
    }).ok();
}
