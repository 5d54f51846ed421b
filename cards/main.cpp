#include "export_run.h"
#include "file_system.h"
#include "import_run.h"
#include "report.h"

#include <QByteArrayList>
#include <cstdio>

namespace {

const char Help[] = R"(Usage: tovrin-cards import [--replace] [--dry-run] FILE...
       tovrin-cards export --vcard FILE | --csv FILE | --vcard-dir FOLDER

Moves contacts into and out of Tovrin's folder Data below the current folder.
Data must exist: it is never created. Names, refused names and the master list
follow Tovrin's own rules, and every entry file is replaced atomically.

import  reads vCard 2.1, 3.0 and 4.0, the CSV that export writes, and the CSV
  of Google, Outlook, Thunderbird, Yahoo or a spreadsheet (told by its header).
  Skipped, each with a line saying why: a card whose name is listed already, a
  name repeated within the import, a name no file may have (\ / : * ? " < > |
  or a control character) and a card with no name, organization, e-mail or
  phone. Photos, sounds and keys are left out and counted; every other value
  a person wrote goes into the notes. The last line is "N imported, M skipped".
  --replace  overwrite the entries that are listed already
  --dry-run  say what would happen and write nothing
export  writes every entry in list order: --vcard as vCard 3.0, --vcard-dir as
  one UID.vcf each into a folder, --csv as CSV (First Name,...,Notes). All read
  back in; export names the entries that would not come back the same.

Exit status: 0 done, skipped cards included; 1 a file could not be read or held
no card, or an entry could not be written; 2 wrong usage.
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
        return usage("say import or export");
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
    return usage("say import or export");
}
