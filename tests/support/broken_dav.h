#pragma once

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

// The tests' own CardDAV server (broken_dav.py), which breaks on purpose as `faults` say: alice's
// book "/alice/contacts/" on a free loopback port, holding `cards` (file name → card) when it
// starts, with every request it gets in log(). Stopped when the object goes.
class BrokenDav
{
public:
    struct Options
    {
        QStringList faults; // broken_dav.py's --fault values
        bool once = false; // each fault breaks only the first request it meets
        int generated = 0; // cards made up on the fly, beside `cards`
        qint64 bigCard = 0; // bytes of the PHOTO of the first card made up
        bool tls = false; // https, with a test authority of its own (caFile())
    };
    BrokenDav(const QMap<QString, QByteArray> &cards, const Options &options);
    ~BrokenDav();
    BrokenDav(const BrokenDav &) = delete;
    BrokenDav &operator=(const BrokenDav &) = delete;

    // Why it cannot run here, empty when it runs.
    const QString &skipReason() const { return m_skip; }

    QUrl root() const;
    QUrl book() const;
    int port() const { return m_port; }
    QString caFile() const;

    // "METHOD path [root element of the body]" a line for each request so far, with its If-Match
    // header and every X- header indented below it.
    QByteArray log() const;
    // The cards the server holds now.
    QMap<QString, QByteArray> cards() const;

private:
    QString m_skip;
    QTemporaryDir m_dir;
    QProcess m_server;
    int m_port = 0;
    bool m_tls = false;
};
