// Makes a working folder for the drivers: FOLDER/Data with COUNT entry files and a master list
// file naming them in shuffled order, some names twice in another letter case.
//   tovrin_bench_make FOLDER COUNT [--list-only]
#include "bench_folder.h"
#include "bench_names.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: tovrin_bench_make FOLDER COUNT [--list-only]\n");
        return 2;
    }
    const QString folder = args[1];
    const qsizetype count = args[2].toLongLong();
    const bool entries = !args.contains(QStringLiteral("--list-only"));
    const auto contacts = BenchNames::contacts(count);
    const QStringList lines = BenchNames::masterListLines(contacts);
    BenchFolder::make(folder, contacts, lines, entries);
    std::printf("%s: %lld names, %lld lines%s\n", qPrintable(folder), (long long)contacts.size(),
        (long long)lines.size(), entries ? ", entry files" : "");
    return 0;
}
