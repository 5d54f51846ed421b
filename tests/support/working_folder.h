#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A fresh temporary working directory, entered for the lifetime of the object, holding an empty
// `Data` folder unless told otherwise. The previous working directory is restored afterwards and
// everything inside is removed.
class WorkingFolder
{
public:
    explicit WorkingFolder(bool withData = true);
    ~WorkingFolder();
    WorkingFolder(const WorkingFolder &) = delete;
    WorkingFolder &operator=(const WorkingFolder &) = delete;

    QString path() const { return m_dir.path(); }

    // Relative paths are taken from the working folder; names may be raw bytes.
    static void write(const QByteArray &relativePath, const QByteArray &bytes);
    static QByteArray read(const QByteArray &relativePath);
    static bool exists(const QByteArray &relativePath);
    // `from` replaced by `to`, as long, inside the file, which keeps its inode and is given back
    // its modification time: only its change time tells of the edit, as of a careful hand edit.
    static void editInPlace(const QByteArray &path, const QByteArray &from, const QByteArray &to);

    // Every file and folder below the working folder, as relative paths in byte order.
    QList<QByteArray> listing() const;

private:
    QTemporaryDir m_dir;
    QString m_previous;
};
