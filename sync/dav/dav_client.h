#pragma once

#include "dav_transport.h"

#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

// The transport on Qt Network, whose HTTP runs in a thread of its own. Certificates are verified
// against the system's authorities and those of `caFile`; nothing turns that off. The password
// goes only with requests to https addresses and to this machine (a loopback address),
// preemptively as Basic, and answers a challenge of another scheme (Digest) once. Each request
// has `timeoutSeconds` for its whole answer, and more only while it keeps a floor of progress: a
// server that trickles bytes or never answers ends the request, which then fails saying so.
class DavClient : public DavTransport
{
public:
    static constexpr int DefaultTimeoutSeconds = 60;
    DavClient(
        const QString &user, const QString &password, int timeoutSeconds = DefaultTimeoutSeconds);

    // Adds the certificate authorities of a PEM file; false when it holds none.
    bool trust(const QString &caFile);

    // Whether the password may go to `url`.
    static bool mayCarryPassword(const QUrl &url);

    std::unique_ptr<Pending> start(const DavRequest &request) override;

private:
    QNetworkAccessManager m_network;
    QSslConfiguration m_tls;
    QString m_user;
    QString m_password;
    int m_timeoutSeconds;
};
