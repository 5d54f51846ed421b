#include "export_run.h"
#include "file_system.h"
#include "import_run.h"
#include "report.h"
#include "sync_run.h"

#include <QCoreApplication>

#include <QByteArrayList>
#include <cstdio>

namespace {

const char Help[] = R"(Usage: tovrin-cards import [--replace] [--dry-run] FILE...
       tovrin-cards export --vcard FILE | --csv FILE | --vcard-dir FOLDER
       tovrin-cards sync [URL] [--user NAME] [--password-command CMD]
                         [--ca-file FILE] [--dry-run] [--allow-emptied]

Moves contacts between Tovrin's folder Data below the current folder (never
created) and vCard or CSV files or a CardDAV address book, by Tovrin's rules.

import  reads vCard 2.1, 3.0, 4.0, export's CSV and the CSV of Google, Outlook,
  Thunderbird, Yahoo or a spreadsheet. Skipped, each with a line saying why: a
  listed name, a name repeated, a name no file may have (\ / : * ? " < > | or a
  control character), a card with nothing to name it by. Photos, sounds, keys
  are left out and counted; the rest goes into the notes. --replace overwrites
  listed entries; --dry-run writes nothing. Last line "N imported, M skipped".
export  writes every entry: --vcard as vCard 3.0, --vcard-dir one UID.vcf each,
  --csv as CSV. export names the entries that would not come back the same.
sync  both ways with the address book URL (or found at the server's address);
  no URL: the last sync's. Password: the first line CMD prints (no shell), else
  $TOVRIN_DAV_PASSWORD, else ~/.netrc. --ca-file trusts a CA; --allow-emptied
  lets a side that lost every contact empty the other. See man tovrin-cards.

Exit status: 0 done, skipped cards included; 1 a file could not be read or held
no card, an entry could not be written, or a sync did not complete;
2 wrong usage, or several address books to choose from.
)";

int usage(const char *problem)
{
    std::fprintf(stderr, "tovrin-cards: %s\nTry 'tovrin-cards --help'.\n", problem);
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QByteArrayList args;
    for (int i = 1; i < argc; ++i)
        args.append(QByteArray(argv[i]));
    if (args.isEmpty())
        return usage("say import, export or sync");
    if (args.front() == "--help" || args.front() == "-h") {
        std::fputs(Help, stdout);
        return 0;
    }

    FileSystem files;
    const QByteArray command = args.takeFirst();
    if (command == "import") {
        ImportOptions options;
        bool onlyFiles = false;
        for (const QByteArray &arg : args) {
            if (onlyFiles || arg == "-" || !arg.startsWith('-'))
                options.files.append(arg);
            else if (arg == "--")
                onlyFiles = true;
            else if (arg == "--replace")
                options.replace = true;
            else if (arg == "--dry-run")
                options.dryRun = true;
            else
                return usage("import takes --replace, --dry-run and files");
        }
        if (options.files.isEmpty())
            return usage("import needs at least one file");
        return ImportRun(files, options).run();
    }
    if (command == "export") {
        if (args.size() != 2
            || (args[0] != "--vcard" && args[0] != "--csv" && args[0] != "--vcard-dir"))
            return usage("export takes --vcard FILE, --csv FILE or --vcard-dir FOLDER");
        const ExportFormat format = args[0] == "--vcard" ? ExportFormat::VCard
            : args[0] == "--csv"                         ? ExportFormat::Csv
                                                         : ExportFormat::VCardFolder;
        return ExportRun(files, format, args[1]).run();
    }
    if (command == "sync") {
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
        QCoreApplication application(argcForQt, argv);
        return SyncRun(files, options).run();
    }
    return usage("say import, export or sync");
}
