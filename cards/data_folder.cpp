#include "data_folder.h"

#include "file_system.h"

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

QString masterListPath() { return QStringLiteral(".\\Data\\masterlist.tvx"); }

bool hasMasterList() { return FileSystem::isRegularFile(masterListPath()); }

} // namespace DataFolder
