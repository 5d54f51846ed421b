#include "current_folder.h"

#include "file_system.h"
#include "native_files.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace CurrentFolder {

std::optional<QByteArray> path(FileSystem &files)
{
    std::vector<char> buffer(4096);
    for (;;) {
        if (files.native().calls().getcwd(buffer.data(), buffer.size()))
            return QByteArray(buffer.data());
        if (errno != ERANGE)
            return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

QString enter(FileSystem &files, const QByteArray &path)
{
    if (files.native().calls().chdir(path.constData()) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    return QString();
}

} // namespace CurrentFolder
