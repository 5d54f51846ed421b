#pragma once

#include "private_dav_server.h"

#include <QProcess>

// A throw-away Radicale: its own folder (store, users file, config, and for TLS a certificate
// authority and a server certificate), with alice's address book "/alice/contacts/".
class PrivateRadicale : public PrivateDavServer
{
public:
    explicit PrivateRadicale(Transport transport = Transport::Http);
    ~PrivateRadicale() override;

    QUrl book() const override; // root + "alice/contacts/"

    // Stops the server (a server that goes away); start() brings it back on the same port.
    void stop();
    bool start();

private:
    QProcess m_server;
};
