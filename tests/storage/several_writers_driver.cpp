// One writer of a Data folder that another writer uses at the same time: it saves and deletes
// entries of its own at random moments, as a window does (the entry file first, then the master
// list), and reports the names whose entry files it left saved.
//
//   several_writers_driver PREFIX OTHER-PREFIX SEED OPERATIONS
//
// It prints "ready" once it has loaded the master list and starts on a line from its input, so
// that two of them can be let go together. Its names are PREFIX<number>-Writer. At the end it
// prints "saved <name>" for every name it left saved, and "saw <count>": after how many of its
// own saves its list held a name of the other writer.

#include "entry_file.h"
#include "file_system.h"
#include "master_list.h"
#include "tovrin_error.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QStringList>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

namespace {

const QString ListPath = QStringLiteral(".\\Data\\masterlist.tvx");

Entry entryNamed(const QString &lastName, int round)
{
    Entry entry;
    entry[EntryField::FirstName] = QStringLiteral("Writer");
    entry[EntryField::LastName] = lastName;
    entry[EntryField::Notes] = QStringLiteral("round %1").arg(round);
    return entry;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: several_writers_driver PREFIX OTHER-PREFIX SEED OPERATIONS\n");
        return 2;
    }
    const QString prefix = args[1];
    const QString other = args[2];
    QRandomGenerator random(args[3].toUInt());
    const int operations = args[4].toInt();

    FileSystem fileSystem;
    try {
        MasterList list(fileSystem);
        list.load(QStringLiteral(".\\data\\masterlist.tvx"));
        std::printf("ready\n");
        std::fflush(stdout);
        std::string go;
        std::getline(std::cin, go);

        QStringList saved;
        int made = 0;
        int sawOther = 0;
        for (int round = 0; round < operations; ++round) {
            const quint32 pick = random.bounded(10);
            if (saved.isEmpty() || pick < 5) {
                const Entry entry = entryNamed(prefix + QString::number(made++), round);
                writeEntry(fileSystem, entry);
                list.add(entry.name());
                saved.append(entry.name());
            } else if (pick < 8) {
                const EntryName name = saved.takeAt(random.bounded(int(saved.size())));
                deleteEntry(fileSystem, name);
                list.removeAt(list.indexOf(name));
            } else {
                // Saved again under its own name, as Edit then Save does.
                const EntryName name = saved[random.bounded(int(saved.size()))];
                const Entry entry = entryNamed(name.section(u'-', 0, 0), round);
                writeEntry(fileSystem, entry);
                list.add(entry.name());
            }
            list.save(ListPath);
            for (const QString &name : list.names()) {
                if (name.startsWith(other)) {
                    ++sawOther;
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(random.bounded(2000)));
        }
        for (const QString &name : saved)
            std::printf("saved %s\n", name.toUtf8().constData());
        std::printf("saw %d\n", sawOther);
    } catch (const TovrinError &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
