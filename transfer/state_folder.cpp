#include "state_folder.h"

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

} // namespace StateFolder
