#include "data_folder.h"

#include <QDir>

namespace {

bool hasEntry(const QDir &folder, const QString &name, QDir::Filters filters)
{
    const QStringList names = folder.entryList(filters | QDir::Hidden | QDir::System);
    for (const QString &entry : names) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QDir dataFolder()
{
    const QDir here = QDir::current();
    for (const QString &entry : here.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (entry.compare(QStringLiteral("Data"), Qt::CaseInsensitive) == 0)
            return QDir(here.filePath(entry));
    }
    return QDir(here.filePath(QStringLiteral("Data")));
}

} // namespace

namespace DataFolder {

std::optional<QString> problem()
{
    if (!hasEntry(QDir::current(), QStringLiteral("Data"), QDir::Dirs | QDir::NoDotAndDotDot))
        return QStringLiteral(
            "there is no folder Data in %1; tovrin-cards works in the Data folder "
            "below the current folder and never creates it")
            .arg(QDir::currentPath());
    return std::nullopt;
}

bool hasMasterList()
{
    return hasEntry(dataFolder(), QStringLiteral("masterlist.tvx"), QDir::Files);
}

} // namespace DataFolder
