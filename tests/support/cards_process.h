#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QtGlobal>

// One run of tovrin-cards (`program`) in the working folder, and what it left.
struct CardsRun
{
    int status = -1; // the exit status, -1 when it did not exit by itself
    QByteArray out;
    QByteArray err;
};

// Runs `program` with `args`, its environment this process's with `settings` ("NAME=value")
// made and the variables named in `unset` taken out.
inline CardsRun runCards(const char *program, const QStringList &args, const QStringList &settings,
    const QStringList &unset = {})
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : unset)
        environment.remove(name);
    for (const QString &setting : settings)
        environment.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
    process.setProcessEnvironment(environment);
    process.start(QString::fromLocal8Bit(program), args);
    if (!process.waitForFinished(60000))
        qFatal("%s did not finish", program);
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        process.readAllStandardOutput(), process.readAllStandardError() };
}
