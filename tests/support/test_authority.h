#pragma once

#include <QString>

// A certificate authority of a test's own, made with openssl in `folder`, and a certificate it
// signed for 127.0.0.1 and localhost: for a private server's TLS, which the program under test
// trusts only when it is given `caFile()`.
class TestAuthority
{
public:
    explicit TestAuthority(const QString &folder)
        : m_folder(folder)
    {
    }
    // False when openssl is missing or fails.
    bool make() const;

    QString caFile() const { return m_folder + QStringLiteral("/ca.pem"); }
    QString certificateFile() const { return m_folder + QStringLiteral("/server.pem"); }
    QString keyFile() const { return m_folder + QStringLiteral("/server.key"); }

private:
    QString m_folder;
};
