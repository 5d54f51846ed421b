// The I/O floor of a save: the bytes the master list file of the working folder would be saved
// as (read, sorted and written back by MasterList), written to a new file, synced, renamed over
// the last and the folder synced (Bench::saveFileFloor), ROUNDS times.
//   tovrin_bench_floor ROUNDS       prints "floor_ms" with every round's milliseconds
#include "bench_support.h"
#include "file_system.h"
#include "master_list.h"
#include "text_lines.h"
#include "tovrin_error.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    FileSystem fileSystem;
    try {
        MasterList list(fileSystem);
        list.load(QStringLiteral(".\\Data\\masterlist.tvx"));
        const QByteArray bytes = bytesOfLines(list.names());
        const QString file = QStringLiteral("Data/bench-floor.tvx");
        std::printf("floor_ms");
        for (int k = 0; k < rounds; ++k)
            std::printf(" %.3f", Bench::saveFileFloor(file, bytes));
        std::printf("\nbytes %lld\n", static_cast<long long>(bytes.size()));
        QFile::remove(file);
    } catch (const TovrinError &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
