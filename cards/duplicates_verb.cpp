#include "duplicates_run.h"
#include "verbs.h"

int Verbs::duplicates(FileSystem &files, const QByteArrayList &args)
{
    DuplicatesOptions options;
    bool undo = false;
    bool merge = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QByteArray &arg = args[i];
        if (arg == "--merge")
            merge = true;
        else if (arg == "--undo")
            undo = true;
        else if (arg == "--dry-run")
            options.dryRun = true;
        else if (arg == "--names")
            options.names = true;
        else if (arg == "--parsable")
            options.parsable = true;
        else if (arg == "--region" && i + 1 < args.size())
            options.region = QString::fromLocal8Bit(args[++i]);
        else
            return usage("duplicates takes --merge [--dry-run] [--names], --region CC, "
                         "--parsable, or --undo");
    }
    if (undo
        && (merge || options.dryRun || options.names || options.parsable
            || !options.region.isEmpty()))
        return usage("duplicates --undo takes nothing else");
    if ((options.dryRun || options.names) && !merge)
        return usage("--dry-run and --names go with duplicates --merge");
    if (options.parsable && merge)
        return usage("--parsable is for the listing, not --merge");
    const bool twoLetters = options.region.size() == 2 && options.region[0].isLetter()
        && options.region[1].isLetter() && options.region[0].unicode() < 0x80
        && options.region[1].unicode() < 0x80;
    if (!options.region.isEmpty() && !twoLetters)
        return usage("--region takes a country's two letters, such as US or DE");
    options.mode = undo ? DuplicatesOptions::Mode::Undo
        : merge         ? DuplicatesOptions::Mode::Merge
                        : DuplicatesOptions::Mode::List;
    return DuplicatesRun(files, options).run();
}
