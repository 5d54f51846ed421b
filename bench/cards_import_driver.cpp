// tovrin-cards on 100,000 cards: makes a vCard file of phones', mail programs' and web address
// books' kinds of cards, imports it into an empty Data folder (the cold path a user meets), imports
// it again (every card a duplicate), exports to CSV and to vCard, and imports the CSV into another
// empty folder. Each run is the real program as a child process: its wall time and its peak
// resident memory. Beside the first import, its floor: the same entry files written into an empty
// folder as cheaply as they can be made durable (each under a temporary name, one syncfs, the
// renames, one sync of the folder).
//   tovrin_bench_cards FOLDER [COUNT]
//   tovrin_bench_cards FOLDER COUNT --floor REPEATS   prints "import_ms" and "floor_ms", each
//                                                     import and its floor taken in turn

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray card(int k)
{
    const QByteArray n = QByteArray::number(k);
    switch (k % 3) {
    case 0: // a phone's 2.1, quoted-printable and a photo
        return "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller"
            + n + ";J=C3=BCrgen;;;\r\nTEL;CELL;PREF:+49 151 " + n + "\r\nTEL;HOME:030 " + n
            + "\r\nEMAIL;HOME:j" + n
            + "@example.org\r\nNOTE;ENCODING=QUOTED-PRINTABLE:Kennt uns vom Chor=0A=\r\n"
              "Geburtstag im "
              "M=C3=A4rz\r\nPHOTO;ENCODING=BASE64;JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD/"
              "2wBDAAgGBgcGBQgH\r\n"
              " BwcJCQgKDBQNDAsLDBkSEw8UHRofHh0aHBwgJC4nICIsIxwcKDcpLDAxNDQ0Hyc5PTgyPC4z\r\n\r\nEND"
              ":VCARD\r\n";
    case 1: // a web address book's 3.0 with groups and escapes
        return "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Priya Raman " + n + "\r\nN:Raman " + n
            + ";Priya;;;\r\nitem1.EMAIL;TYPE=INTERNET;TYPE=pref:p" + n
            + "@example.net\r\nTEL;TYPE=CELL:+91 98450 " + n
            + "\r\nADR;TYPE=HOME:;;221 MG Road\\, 2nd Floor;Bengaluru;Karnataka;560001;India\r\n"
              "NOTE:Met at PyCon\\nCall after 6pm\r\nCATEGORIES:myContacts\r\nEND:VCARD\r\n";
    default: // a mail program's 4.0
        return "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ana G\xC3\xB3mez " + n + "\r\nN:G\xC3\xB3mez " + n
            + ";Ana;;;\r\nEMAIL;PREF=1:ana" + n
            + "@example.es\r\nTEL;TYPE=cell;VALUE=uri:tel:+34-600-" + n
            + "\r\nTEL;TYPE=fax;VALUE=uri:tel:+34-91-" + n
            + "\r\nADR;TYPE=work;PREF=1:;;Paseo de la Castellana 200;Madrid;;28046;Espa\xC3\xB1"
              "a\r\nUID:urn:uuid:"
            + n + "\r\nEND:VCARD\r\n";
    }
}

struct Measure
{
    int status = -1;
    double ms = 0;
    long peakKilobytes = 0;
};

// The program as a child in `folder`. fork, not vfork, so that the child's peak is its own.
Measure run(const QByteArray &folder, const QList<QByteArray> &args)
{
    std::vector<char *> argv { const_cast<char *>(TOVRIN_CARDS) };
    QList<QByteArray> held = args;
    for (QByteArray &arg : held)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    // What this process has printed must not be printed again by the child.
    std::fflush(stdout);
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(folder.constData()) != 0 || !std::freopen("/dev/null", "w", stdout))
            ::_exit(127);
        ::execv(TOVRIN_CARDS, argv.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage = {};
    ::wait4(pid, &status, 0, &usage);
    Measure measure;
    measure.ms = double(timer.nsecsElapsed()) / 1e6;
    measure.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    measure.peakKilobytes = usage.ru_maxrss;
    return measure;
}

void emptyData(const QString &folder)
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder + "/Data");
    QFile list(folder + "/Data/masterlist.tvx");
    list.open(QIODevice::WriteOnly);
}

// Every entry file of `data`, with its bytes.
QList<std::pair<QByteArray, QByteArray>> entryFiles(const QString &data)
{
    QList<std::pair<QByteArray, QByteArray>> files;
    QDirIterator it(data, { QStringLiteral("*.dat") }, QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly))
            std::abort();
        files.append({ QFile::encodeName(it.fileName()), file.readAll() });
    }
    return files;
}

// The floor of an import that writes `files` into the empty folder `data`: each file under a
// temporary name, one syncfs, every rename, one fsync of the folder. Milliseconds.
double floorMs(const QByteArray &data, const QList<std::pair<QByteArray, QByteArray>> &files)
{
    ::sync();
    QElapsedTimer timer;
    timer.start();
    const int folder = ::open(data.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int k = 0;
    for (const auto &[name, bytes] : files) {
        const QByteArray temporary = ".floor-" + QByteArray::number(k++);
        const int fd = ::openat(
            folder, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, bytes.constData(), std::size_t(bytes.size())) != bytes.size()
            || ::close(fd) != 0)
            std::abort();
    }
    if (::syncfs(folder) != 0)
        std::abort();
    k = 0;
    for (const auto &[name, bytes] : files) {
        const QByteArray temporary = ".floor-" + QByteArray::number(k++);
        if (::renameat(folder, temporary.constData(), folder, name.constData()) != 0)
            std::abort();
    }
    if (::fsync(folder) != 0)
        std::abort();
    ::close(folder);
    return double(timer.nsecsElapsed()) / 1e6;
}

void report(const char *what, const Measure &measure)
{
    std::printf("| %s | %.0f ms | %.1f MB | %d |\n", what, measure.ms,
        measure.peakKilobytes / 1024.0, measure.status);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: tovrin_bench_cards FOLDER [COUNT]\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    const int count = argc > 2 ? std::atoi(argv[2]) : 100000;
    const int floorRepeats = argc > 4 && QByteArray(argv[3]) == "--floor" ? std::atoi(argv[4]) : 0;
    const QString first = root + "/first", second = root + "/second", floor = root + "/floor";
    emptyData(first);
    emptyData(second);
    const QString cards = root + "/cards.vcf";
    {
        QFile file(cards);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        for (int k = 0; k < count; ++k)
            file.write(card(k));
    }
    if (floorRepeats > 0) {
        QList<double> imports, floors;
        for (int r = 0; r < floorRepeats; ++r) {
            emptyData(first);
            ::sync();
            imports.append(
                run(QFile::encodeName(first), { "import", QFile::encodeName(cards) }).ms);
            const auto files = entryFiles(first + "/Data");
            emptyData(floor);
            floors.append(floorMs(QFile::encodeName(floor + "/Data"), files));
        }
        for (const auto &[label, samples] :
            { std::pair { "import_ms", imports }, std::pair { "floor_ms", floors } }) {
            std::printf("%s", label);
            for (const double ms : samples)
                std::printf(" %.1f", ms);
            std::printf("\n");
        }
        return 0;
    }
    std::printf("%d cards, %.1f MB\n\n| Run | Wall time | Peak memory | Exit |\n| --- | --- | --- "
                "| --- |\n",
        count, QFileInfo(cards).size() / 1e6);
    const QByteArray one = QFile::encodeName(first), two = QFile::encodeName(second);
    const QByteArray vcf = QFile::encodeName(cards), csv = QFile::encodeName(root + "/all.csv");
    const QByteArray out = QFile::encodeName(root + "/all.vcf");
    ::sync();
    report("import into an empty Data", run(one, { "import", vcf }));
    emptyData(floor);
    std::printf("| its floor: the same entry files, one syncfs, one folder sync | %.0f ms | | |\n",
        floorMs(QFile::encodeName(floor + "/Data"), entryFiles(first + "/Data")));
    report("the same import again (all duplicates)", run(one, { "import", vcf }));
    report("import --dry-run", run(two, { "import", "--dry-run", vcf }));
    report("export --csv", run(one, { "export", "--csv", csv }));
    report("export --vcard", run(one, { "export", "--vcard", out }));
    report("import of the CSV into an empty Data", run(two, { "import", csv }));
    return 0;
}
