#include "sync_run.h"
#include "verbs.h"

#include <QCoreApplication>

int Verbs::sync(FileSystem &files, const QByteArrayList &args, char *argv0)
{
    SyncOptions options;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QByteArray &arg = args[i];
        const auto value = [&](QString &into) {
            if (i + 1 >= args.size())
                return false;
            into = QString::fromLocal8Bit(args[++i]);
            return true;
        };
        bool ok = true;
        if (arg == "--user")
            ok = value(options.user);
        else if (arg == "--password-command")
            ok = value(options.passwordCommand);
        else if (arg == "--ca-file")
            ok = value(options.caFile);
        else if (arg == "--dry-run")
            options.dryRun = true;
        else if (arg == "--allow-emptied")
            options.allowEmptied = true;
        else if (!arg.startsWith('-') && options.url.isEmpty())
            options.url = QString::fromLocal8Bit(arg);
        else
            ok = false;
        if (!ok)
            return usage("sync takes a URL, --user NAME, --password-command CMD, --ca-file "
                         "FILE, --dry-run and --allow-emptied");
    }
    int argcForQt = 1;
    char *argvForQt[] = { argv0, nullptr };
    QCoreApplication application(argcForQt, argvForQt);
    return SyncRun(files, options).run();
}
