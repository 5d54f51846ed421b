#include "test_authority.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace {

bool run(const QString &program, const QStringList &args)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

} // namespace

bool TestAuthority::make() const
{
    const QString &folder = m_folder;
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        return false;
    QFile extensions(folder + "/ext.cnf");
    if (!extensions.open(QIODevice::WriteOnly)
        || extensions.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n") < 0)
        return false;
    extensions.close();
    return run(openssl,
               { "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                   "/CN=Tovrin Test CA", "-keyout", folder + "/ca.key", "-out", caFile(), "-addext",
                   "basicConstraints=critical,CA:TRUE", "-addext",
                   "keyUsage=critical,keyCertSign,cRLSign" })
        && run(openssl,
            { "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout",
                keyFile(), "-out", folder + "/server.csr" })
        && run(openssl,
            { "x509", "-req", "-in", folder + "/server.csr", "-CA", caFile(), "-CAkey",
                folder + "/ca.key", "-CAcreateserial", "-days", "2", "-extfile",
                folder + "/ext.cnf", "-out", certificateFile() });
}
