#pragma once

#include <QByteArray>
#include <QMap>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSslConfiguration>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

// A throw-away Radicale for sync tests: its own folder (store, users file, config, and for TLS a
// certificate authority and a server certificate made with openssl), on a free loopback port, as a
// child of the test that is stopped when the object goes, also when the test fails. One user,
// "alice" with the password "secret", and her address book "/alice/contacts/".
class PrivateRadicale
{
public:
    enum class Transport { Http, Https };
    explicit PrivateRadicale(Transport transport = Transport::Http);
    ~PrivateRadicale();
    PrivateRadicale(const PrivateRadicale &) = delete;
    PrivateRadicale &operator=(const PrivateRadicale &) = delete;

    // The environment of a `tovrin-cards` run against it: `home` as its home and the state's,
    // alice's password, messages in English and no proxy.
    static QProcessEnvironment commandEnvironment(const QString &home);

    // Why it cannot run here (no radicale, no openssl), empty when it runs.
    const QString &skipReason() const { return m_skip; }

    static constexpr const char *User = "alice";
    static constexpr const char *Password = "secret";

    QUrl root() const; // http(s)://127.0.0.1:<port>/
    QUrl book() const; // root + "alice/contacts/"
    int port() const { return m_port; }
    QString caFile() const; // the test authority's certificate, for Https

    // Makes an address book (extended MKCOL) at /alice/<name>/.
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

    // Stops the server (a server that goes away); start() brings it back on the same port.
    void stop();
    bool start();

private:
    QString m_skip;
    QTemporaryDir m_dir;
    Transport m_transport;
    int m_port = 0;
    QProcess m_server;
    QNetworkAccessManager m_network;
    QSslConfiguration m_tls;
};
