#include "sync_run.h"
#include "sync_watch.h"
#include "verbs.h"

#include <QCoreApplication>
#include <optional>

int Verbs::sync(FileSystem &files, const QByteArrayList &args, char *argv0)
{
    SyncOptions options;
    bool watch = false;
    std::optional<int> interval;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QByteArray &arg = args[i];
        const auto value = [&](QString &into) {
            if (i + 1 >= args.size())
                return false;
            into = QString::fromLocal8Bit(args[++i]);
            return true;
        };
        const auto wholeSeconds = [&](int &into) {
            QString text;
            bool number = false;
            if (!value(text))
                return false;
            into = text.toInt(&number);
            return number && into > 0;
        };
        bool ok = true;
        if (arg == "--user") {
            ok = value(options.user);
        } else if (arg == "--password-command") {
            ok = value(options.passwordCommand);
        } else if (arg == "--ca-file") {
            ok = value(options.caFile);
        } else if (arg == "--timeout") {
            ok = wholeSeconds(options.timeoutSeconds);
        } else if (arg == "--dry-run") {
            options.dryRun = true;
        } else if (arg == "--allow-emptied") {
            options.allowEmptied = true;
        } else if (arg == "--watch") {
            watch = true;
        } else if (arg == "--interval") {
            QString seconds;
            ok = value(seconds);
            interval = seconds.toInt(&ok);
            ok = ok && *interval >= SyncWatch::LeastIntervalSeconds;
        } else if (!arg.startsWith('-') && options.url.isEmpty()) {
            options.url = QString::fromLocal8Bit(arg);
        } else {
            ok = false;
        }
        if (!ok)
            return usage("sync takes a URL, --user NAME, --password-command CMD, --ca-file "
                         "FILE, --timeout SECONDS, --dry-run, --allow-emptied, and --watch with "
                         "--interval SECONDS (5 or more)");
    }
    if ((interval && !watch) || (watch && options.dryRun))
        return usage("--interval goes with --watch, and --watch not with --dry-run");
    int argcForQt = 1;
    char *argvForQt[] = { argv0, nullptr };
    if (watch) {
        // Takes SIGTERM and SIGINT before the application, or anything, starts a thread.
        SyncWatch watcher(files, options, interval.value_or(SyncWatch::DefaultIntervalSeconds));
        QCoreApplication application(argcForQt, argvForQt);
        return watcher.run();
    }
    QCoreApplication application(argcForQt, argvForQt);
    return SyncRun(files, options).run();
}
