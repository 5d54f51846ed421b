#pragma once

#include <QByteArray>
#include <QString>

class FileSystem;

// A file named on the command line, read in pieces so that a file of any size costs no more
// memory than one piece. "-" is standard input. The path is taken as the command line gives it.
class InputFile
{
public:
    InputFile(FileSystem &files, const QByteArray &path);
    ~InputFile();
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    // The file's size when it is a regular file, else 0 (a pipe, a terminal).
    qint64 size() const { return m_size; }

    // Why the file cannot be read, empty while it can.
    const QString &error() const { return m_error; }

    // The next piece, empty at the end or after an error; valid until the next read. One buffer
    // serves every piece.
    QByteArrayView read();

private:
    FileSystem &m_files;
    int m_fd = -1;
    bool m_owned = false;
    qint64 m_size = 0;
    QString m_error;
    QByteArray m_buffer;
};
