#pragma once

#include <QByteArrayList>
#include <QFile>
#include <QStringList>
#include <vector>

// A program's command line as execv takes it: the program, then `args` encoded as file names.
// `argv()` points into the bytes this object holds, so it lives as long as the call needs it.
class ProgramArguments
{
public:
    ProgramArguments(const char *program, const QStringList &args)
        : m_bytes { QByteArray(program) }
    {
        for (const QString &arg : args)
            m_bytes.append(QFile::encodeName(arg));
        for (QByteArray &arg : m_bytes)
            m_argv.push_back(arg.data());
        m_argv.push_back(nullptr);
    }
    char **argv() { return m_argv.data(); }

private:
    QByteArrayList m_bytes;
    std::vector<char *> m_argv;
};
