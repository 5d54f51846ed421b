#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <utility>

// The answer to one request: the server's status, or why none came.
struct DavReply
{
    int status = 0; // 0 when no HTTP answer came
    QString reason; // the status line's text
    QByteArray body;
    QByteArray etag;
    QUrl location; // of a redirect, resolved
    QString failure; // a network or TLS failure; empty when the server answered

    bool ok() const { return status >= 200 && status <= 299; }
};

// One HTTP connection's worth of WebDAV requests, each waited for in turn. Certificates are
// verified against the system's authorities and those of `caFile`; nothing turns that off.
// The password goes only with requests to https addresses and to this machine (a loopback
// address), preemptively as Basic, and answers a challenge of another scheme (Digest) once.
class DavClient
{
public:
    DavClient(const QString &user, const QString &password);

    // Adds the certificate authorities of a PEM file; false when it holds none.
    bool trust(const QString &caFile);

    // Whether the password may go to `url`.
    static bool mayCarryPassword(const QUrl &url);

    using Headers = QList<std::pair<QByteArray, QByteArray>>;
    DavReply send(const QByteArray &method, const QUrl &url, const QByteArray &body = QByteArray(),
        const Headers &headers = Headers());

    // The same in two halves, so that the caller can work while the server answers: Qt's HTTP
    // runs in a thread of its own. Every started request must be finished.
    QNetworkReply *start(const QByteArray &method, const QUrl &url,
        const QByteArray &body = QByteArray(), const Headers &headers = Headers());
    DavReply finish(QNetworkReply *reply);

    // Sends, following up to a few redirects that stay on the same host and never go from https
    // to http.
    DavReply sendFollowing(const QByteArray &method, QUrl url, const QByteArray &body,
        const Headers &headers, QUrl *finalUrl);

    int requestsSent() const { return m_requests; }

private:
    QNetworkAccessManager m_network;
    QSslConfiguration m_tls;
    QString m_user;
    QString m_password;
    int m_requests = 0;
};

// "PUT https://host/book/x.vcf: 412 Precondition Failed" for a message.
QString describe(const QByteArray &method, const QUrl &url, const DavReply &reply);
