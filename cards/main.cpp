#include "file_system.h"
#include "verbs.h"

#include <QByteArrayList>
#include <cstdio>

namespace {

const char Help[] = R"(Usage: tovrin-cards [--folder DIR] import [--replace] [--dry-run] FILE...
       tovrin-cards export --vcard FILE | --csv FILE | --vcard-dir FOLDER
       tovrin-cards query [--format mutt|plain|json] WORDS...
       tovrin-cards sync [URL] [--user U] [--password-command CMD] [--ca-file F]
       [--timeout S] [--dry-run] [--allow-emptied] [--watch [--interval S]]
       tovrin-cards duplicates [--merge [--dry-run] [--names]] [--region CC]
Each verb also takes --folder DIR. Works in Tovrin's folder Data below DIR or
the current folder (never created), by Tovrin's rules.
import  reads vCard 2.1, 3.0, 4.0, export's CSV and the CSV of Google, Outlook,
  Thunderbird, Yahoo or a spreadsheet. Skipped, each with a line saying why: a
  listed name, a name repeated, a name no file may have (\ / : * ? " < > | or a
  control character), a card with nothing to name it by. Photos, sounds, keys
  are left out and counted; the rest goes into the notes. --replace overwrites
  listed entries; --dry-run writes nothing. Last line "N imported, M skipped".
export  writes every entry: --vcard as vCard 3.0, --vcard-dir one UID.vcf each,
  --csv as CSV. export names the entries that would not come back the same.
query  entries with every word in a field (not the notes), case and accents
  ignored. mutt: a count, then "e-mail TAB name TAB phone"; plain: no count.
sync  both ways with the address book URL (or found at the server's address);
  no URL: the last sync's. Password: the first line CMD prints (no shell), else
  $TOVRIN_DAV_PASSWORD, else ~/.netrc. --allow-emptied lets an emptied side
  empty the other. --watch syncs each change, asking every S (60) s. See man.
duplicates  lists entries of one person: an e-mail, phone or fax in common and
  like names ("J." and "John"), --parsable; --merge makes a group one; --undo.
Exit status: 0 done, skipped cards included; 1 a file could not be read or held
no card, an entry could not be read or written, a sync or undo did not complete
or a query found nothing; 2 wrong usage, or several address books to pick from.
)";

} // namespace

int main(int argc, char *argv[])
{
    setUpMemoryAllocator();
    QByteArrayList args;
    for (int i = 1; i < argc; ++i)
        args.append(QByteArray(argv[i]));
    if (args.isEmpty())
        return Verbs::usage("say import, export, query, sync or duplicates");
    if (args.front() == "--help" || args.front() == "-h") {
        std::fputs(Help, stdout);
        return 0;
    }

    FileSystem files;
    if (const int status = Verbs::enterFolderOption(files, args); status >= 0)
        return status;
    if (args.isEmpty())
        return Verbs::usage("say import, export, query, sync or duplicates");
    const QByteArray verb = args.takeFirst();
    if (verb == "import")
        return Verbs::import(files, args);
    if (verb == "export")
        return Verbs::exportTo(files, args);
    if (verb == "query")
        return Verbs::query(files, args);
    if (verb == "sync")
        return Verbs::sync(files, args, argv[0]);
    if (verb == "duplicates")
        return Verbs::duplicates(files, args);
    return Verbs::usage("say import, export, query, sync or duplicates");
}
