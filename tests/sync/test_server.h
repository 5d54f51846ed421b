#pragma once

#include "private_radicale.h"
#include "private_xandikos.h"
#include "recording.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUrl>
#include <memory>

// The server a sync test talks to: a private Radicale, whose answers to the test's own calls go
// into `recording` beside the sync's; or, replaying, no server at all, and each call answered as
// Radicale answered it when the recording was made.
class TestServer
{
public:
    enum class Mode { Live, Replay };
    // The addresses a replay stands in for the server and for the tests' proxy.
    static constexpr const char *ReplayOrigin = "http://127.0.0.1:5232";
    static constexpr const char *ReplayProxy = "http://127.0.0.1:5233";

    // Which server runs live. Xandikos has no recordings: a replay stands in for Radicale only.
    enum class Kind { Radicale, Xandikos };
    TestServer(Recording &recording, Mode mode,
        PrivateRadicale::Transport transport = PrivateRadicale::Transport::Http,
        Kind kind = Kind::Radicale);

    QString skipReason() const;
    QUrl root() const;
    QUrl book() const;
    QString caFile() const;

    PrivateRadicale::Reply put(const QString &name, const QByteArray &card);
    PrivateRadicale::Reply remove(const QString &name);
    QMap<QString, QByteArray> cards();
    bool makeBook(const QString &name, const QString &displayName);

private:
    DavReply call(const DavRequest &request, const std::function<DavReply()> &live);

    Recording &m_recording;
    std::unique_ptr<PrivateDavServer> m_live; // none when replaying
};
