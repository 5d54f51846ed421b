#include "state_folder.h"

#include "input_file.h"
#include "own_folders.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

namespace StateFolder {

QString path()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (!QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return base + QStringLiteral("/tovrin");
}

bool make(FileSystem &files) { return makeOwnFolders(files, QFile::encodeName(path())); }

QString workingFolderKey()
{
    return QString::fromLatin1(QCryptographicHash::hash(
        QDir::current().canonicalPath().toUtf8(), QCryptographicHash::Sha256)
                                   .toHex()
                                   .left(32));
}

std::optional<QByteArray> contents(FileSystem &files, const QString &path)
{
    InputFile file(files, QFile::encodeName(path));
    QByteArray bytes;
    // Room for the whole file at once: grown piece by piece, a state of 40 MB took half as much
    // again while it was copied.
    bytes.reserve(file.size());
    for (QByteArrayView piece = file.read(); !piece.isEmpty(); piece = file.read())
        bytes += piece;
    if (!file.error().isEmpty())
        return std::nullopt;
    return bytes;
}

} // namespace StateFolder
