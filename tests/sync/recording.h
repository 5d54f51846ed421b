#pragma once

#include "dav_transport.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>

// One test's conversation with a CardDAV server in the order it happened: each request of the
// sync with the answer it got, and the test's own calls on the server (setting it up, looking at
// its cards). Recorded from a real server, it is replayed in its place: each request must be the
// one recorded, byte for byte, or the replay notes where it differs and answers nothing.
//
// The text holds one exchange a paragraph:
//   sync REPORT {origin}/alice/contacts/     who asked (sync or test), the method and the URL
//   > Depth: 0                               a request header
//   >| <?xml ...                             a request body line; >+ a last piece with no line end
//   = 207 Multi-Status                       the status and reason; "= 0 why" when none came
//   < ETag: "abc"                            an answer header the client reads
//   <| ...                                   the answer's body, as the request's
// Bytes below 0x20 but tab, and %, are written %XX. The server's addresses are written as names
// ({origin}, {proxy}), so that a recording does not depend on the ports it was made on.
class Recording
{
public:
    enum class Side { Sync, Test };
    struct Exchange
    {
        Side side = Side::Sync;
        DavRequest request;
        DavReply reply;
    };

    // The address a name stands for, as "http://127.0.0.1:5232".
    void name(const QString &placeholder, const QString &origin);
    void append(Side side, const DavRequest &request, const DavReply &reply);

    bool isEmpty() const { return m_exchanges.isEmpty(); }
    bool read(const QString &path);
    bool write(const QString &path) const;

    // The answer recorded for `request`, which must be the next one recorded.
    DavReply answer(Side side, const DavRequest &request);
    // What went wrong in a replay: a request that differed, an exchange never asked for.
    QStringList problems() const;
    // The requests replayed so far.
    const QList<DavRequest> &replayed() const { return m_replayed; }

private:
    QByteArray named(const QByteArray &text) const;
    QByteArray unnamed(const QByteArray &text) const;

    QMap<QString, QString> m_origins;
    QList<Exchange> m_exchanges;
    qsizetype m_next = 0;
    QStringList m_problems;
    QList<DavRequest> m_replayed;
};

// A transport that answers from a recording.
class ReplayTransport : public DavTransport
{
public:
    explicit ReplayTransport(Recording &recording)
        : m_recording(recording)
    {
    }
    std::unique_ptr<Pending> start(const DavRequest &request) override;

private:
    Recording &m_recording;
};

// A transport that records what another one sends and gets.
class RecordingTransport : public DavTransport
{
public:
    RecordingTransport(std::unique_ptr<DavTransport> inner, Recording &recording)
        : m_inner(std::move(inner))
        , m_recording(recording)
    {
    }
    std::unique_ptr<Pending> start(const DavRequest &request) override;

private:
    std::unique_ptr<DavTransport> m_inner;
    Recording &m_recording;
};
