#pragma once

#include <QByteArray>
#include <QString>

// A file named on the command line, read in pieces so that a file of any size costs no more
// memory than one piece. "-" is standard input.
class InputFile
{
public:
    explicit InputFile(const QByteArray &path);
    ~InputFile();
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    // Why the file cannot be read, empty while it can.
    const QString &error() const { return m_error; }

    // The next piece, empty at the end or after an error; valid until the next read. One buffer
    // serves every piece.
    QByteArrayView read();

private:
    int m_fd = -1;
    bool m_owned = false;
    QString m_error;
    QByteArray m_buffer;
};
