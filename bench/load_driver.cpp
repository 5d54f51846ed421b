// Loads the master list file of the working folder through MasterList (read, decode, sort by the
// system locale, drop equal names) and exits: the whole process is what is timed.
//   tovrin_bench_load [--count]      (run in a working folder holding Data/masterlist.tvx)
//   tovrin_bench_load --save         then writes the file back as a save writes it: sorted, each
//                                    contact once, to make a working folder as Tovrin leaves it
#include "file_system.h"
#include "master_list.h"
#include "tovrin_error.h"

#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    setUpMemoryAllocator();
    FileSystem fileSystem;
    try {
        MasterList list(fileSystem);
        const QString path = QStringLiteral(".\\Data\\masterlist.tvx");
        list.load(path);
        if (argc > 1 && std::strcmp(argv[1], "--count") == 0)
            std::printf("%lld\n", static_cast<long long>(list.size()));
        if (argc > 1 && std::strcmp(argv[1], "--save") == 0)
            list.save(path);
    } catch (const TovrinError &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
