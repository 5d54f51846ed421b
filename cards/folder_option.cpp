#include "current_folder.h"
#include "verbs.h"

#include <QString>
#include <cstdio>

namespace {

QByteArray absolute(const QByteArray &path, const QByteArray &from)
{
    if (path == "-" || path.startsWith('/'))
        return path;
    return from + '/' + path;
}

// The verb's arguments with each file or folder they name made absolute from `from`: the files a
// user names are where the user is, whatever folder the verb works in.
QByteArrayList withAbsolutePaths(QByteArrayList args, const QByteArray &from)
{
    const QByteArray verb = args.value(0);
    bool onlyFiles = false;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QByteArray &arg = args[i];
        if (verb == "import" && (onlyFiles || !arg.startsWith('-'))) {
            args[i] = absolute(arg, from);
        } else if (verb == "import" && arg == "--") {
            onlyFiles = true;
        } else if (i + 1 < args.size()
            && ((verb == "export" && (arg == "--vcard" || arg == "--csv" || arg == "--vcard-dir"))
                || (verb == "sync" && arg == "--ca-file"))) {
            ++i;
            args[i] = absolute(args[i], from);
        }
    }
    return args;
}

// Where --folder is among the arguments: before the verb or among its options, never after an
// import's "--".
qsizetype folderOptionAt(const QByteArrayList &args)
{
    for (qsizetype i = 0; i < args.size() && args[i] != "--"; ++i) {
        if (args[i] == "--folder")
            return i;
    }
    return -1;
}

} // namespace

int Verbs::enterFolderOption(FileSystem &files, QByteArrayList &args)
{
    const qsizetype at = folderOptionAt(args);
    if (at < 0)
        return -1;
    if (at + 1 >= args.size())
        return usage("--folder needs a folder");
    const QByteArray folder = args[at + 1];
    args.remove(at, 2);
    const std::optional<QByteArray> here = CurrentFolder::path(files);
    if (!here) {
        std::fputs("tovrin-cards: the current folder cannot be found\n", stderr);
        return 1;
    }
    args = withAbsolutePaths(args, *here);
    if (const QString why = CurrentFolder::enter(files, folder); !why.isEmpty()) {
        std::fprintf(stderr, "tovrin-cards: %s: cannot be entered: %s\n", folder.constData(),
            why.toLocal8Bit().constData());
        return 1;
    }
    return -1;
}
