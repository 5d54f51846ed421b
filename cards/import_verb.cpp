#include "import_run.h"
#include "verbs.h"

int Verbs::import(FileSystem &files, const QByteArrayList &args)
{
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
