#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QNetworkAccessManager>
#include <QProcessEnvironment>
#include <QSslConfiguration>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>
#include <utility>

// A throw-away CardDAV server for sync tests, as a child of the test on a free loopback port,
// stopped when the object goes, also when the test fails. One user, "alice" with the password
// "secret", and her address book `book()`. What every server offers the test is here: plain
// requests to it, and its cards as the test puts and reads them.
class PrivateDavServer
{
public:
    enum class Transport { Http, Https };
    explicit PrivateDavServer(Transport transport);
    virtual ~PrivateDavServer();
    PrivateDavServer(const PrivateDavServer &) = delete;
    PrivateDavServer &operator=(const PrivateDavServer &) = delete;

    // The environment of a `tovrin-cards` run against it: `home` as its home and the state's,
    // alice's password, messages in English and no proxy.
    static QProcessEnvironment commandEnvironment(const QString &home);

    // Why it cannot run here (the server or openssl missing), empty when it runs.
    const QString &skipReason() const { return m_skip; }

    static constexpr const char *User = "alice";
    static constexpr const char *Password = "secret";

    QUrl root() const; // http(s)://127.0.0.1:<port>/
    virtual QUrl book() const = 0;
    int port() const { return m_port; }
    QString caFile() const; // the test authority's certificate, for Https

    // Makes another address book (extended MKCOL) named `name` beside book().
    bool makeBook(const QString &name, const QString &displayName);

    struct Reply
    {
        int status = 0;
        QByteArray body;
        QByteArray etag;
    };
    Reply request(const QByteArray &method, const QUrl &url, const QByteArray &body = QByteArray(),
        const QList<std::pair<QByteArray, QByteArray>> &headers = {});
    // A card put at book() + name, unconditionally.
    Reply put(const QString &name, const QByteArray &card);
    Reply remove(const QString &name);
    // Every card of book(): file name → card.
    QMap<QString, QByteArray> cards();

protected:
    // Makes the test authority and trusts it for the test's own requests; false when it cannot.
    bool makeAuthority();
    // Waits until something listens on `port`, while `running` says the server still runs.
    static bool listening(int port, const std::function<bool()> &running);
    static int freePort();

    QString m_skip;
    QTemporaryDir m_dir;
    Transport m_transport;
    int m_port = 0;

private:
    QNetworkAccessManager m_network;
    QSslConfiguration m_tls;
};
