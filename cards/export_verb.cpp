#include "export_run.h"
#include "verbs.h"

int Verbs::exportTo(FileSystem &files, const QByteArrayList &args)
{
    if (args.size() != 2
        || (args[0] != "--vcard" && args[0] != "--csv" && args[0] != "--vcard-dir"))
        return usage("export takes --vcard FILE, --csv FILE or --vcard-dir FOLDER");
    const ExportFormat format = args[0] == "--vcard" ? ExportFormat::VCard
        : args[0] == "--csv"                         ? ExportFormat::Csv
                                                     : ExportFormat::VCardFolder;
    return ExportRun(files, format, args[1]).run();
}
