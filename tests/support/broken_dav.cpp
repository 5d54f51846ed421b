#include "broken_dav.h"

#include "test_authority.h"

#include <QDir>
#include <QFile>

namespace {

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

BrokenDav::BrokenDav(const QMap<QString, QByteArray> &cards, const Options &options)
    : m_tls(options.tls)
{
    const QString book = m_dir.filePath(QStringLiteral("book"));
    QDir().mkpath(book);
    for (auto at = cards.cbegin(); at != cards.cend(); ++at) {
        QFile file(book + u'/' + at.key());
        if (!file.open(QIODevice::WriteOnly) || file.write(at.value()) != at.value().size()) {
            m_skip = QStringLiteral("cannot write the broken server's cards");
            return;
        }
    }
    QStringList args = { TOVRIN_BROKEN_DAV, "--book", book, "--log", m_dir.filePath("log") };
    for (const QString &fault : options.faults)
        args << "--fault" << fault;
    if (options.once)
        args << "--once";
    if (options.generated > 0)
        args << "--generated" << QString::number(options.generated);
    if (options.bigCard > 0)
        args << "--big-card" << QString::number(options.bigCard);
    if (options.tls) {
        const TestAuthority authority(m_dir.path());
        if (!authority.make()) {
            m_skip = QStringLiteral("openssl cannot make a test certificate authority");
            return;
        }
        args << "--tls" << authority.certificateFile() << authority.keyFile();
    }
    m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_server.start(QStringLiteral("python3"), args);
    if (m_server.waitForReadyRead(20000))
        m_port = m_server.readLine().trimmed().toInt();
    if (m_port <= 0)
        m_skip = QStringLiteral("the broken server does not start");
}

BrokenDav::~BrokenDav()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.kill();
    m_server.waitForFinished(10000);
}

QUrl BrokenDav::root() const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2/").arg(m_tls ? "https" : "http").arg(m_port));
}

QUrl BrokenDav::book() const { return root().resolved(QUrl("/alice/contacts/")); }

QString BrokenDav::caFile() const { return TestAuthority(m_dir.path()).caFile(); }

QByteArray BrokenDav::log() const { return contents(m_dir.filePath("log")); }

QMap<QString, QByteArray> BrokenDav::cards() const
{
    QMap<QString, QByteArray> found;
    const QDir book(m_dir.filePath(QStringLiteral("book")));
    for (const QString &name : book.entryList(QDir::Files))
        found.insert(name, contents(book.filePath(name)));
    return found;
}
