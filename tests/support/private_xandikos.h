#pragma once

#include "private_dav_server.h"

#include <QProcess>

// A throw-away Xandikos (Debian's xandikos): its store in a folder of its own, alice's principal
// "/alice/" with her address book "/alice/contacts/addressbook/". Xandikos has no login, so the
// tests' proxy stands in front of it and asks for alice's; root() is the proxy's.
class PrivateXandikos : public PrivateDavServer
{
public:
    PrivateXandikos();
    ~PrivateXandikos() override;

    QUrl book() const override;

private:
    QProcess m_server;
    QProcess m_proxy;
};
