// Makes a working folder for bench/duplicates_bench.sh: FOLDER/Data with COUNT entry files, each
// with a phone number and e-mail address of its own, among them PLANTED duplicates of the first
// PLANTED contacts (the first name as an initial, the e-mail in capitals, the number written with
// its country code), and a master list naming them all.
//   tovrin_bench_duplicates_folder FOLDER COUNT PLANTED
#include "bench_folder.h"
#include "bench_names.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <cstdio>

namespace {

QByteArray entryOf(const QString &first, const QString &last, const QString &phone,
    const QString &email, const QString &notes)
{
    const QStringList fields { first, last, QStringLiteral("1 Elm St"), QString(),
        QStringLiteral("Boston"), QStringLiteral("MA"), QStringLiteral("02108"), phone, QString(),
        email, notes };
    QByteArray bytes;
    for (const QString &field : fields)
        bytes += field.toUtf8() + "\r\n";
    return bytes;
}

QString phoneOf(qsizetype k)
{
    return QStringLiteral("617-%1-%2").arg(200 + k / 10000).arg(k % 10000, 4, 10, QLatin1Char('0'));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: tovrin_bench_duplicates_folder FOLDER COUNT PLANTED\n");
        return 2;
    }
    const qsizetype count = args[2].toLongLong(), planted = args[3].toLongLong();
    const QList<BenchNames::Contact> contacts = BenchNames::contacts(count - planted);
    const QByteArray data = QFile::encodeName(args[1]) + "/Data";
    BenchFolder::removeTree(args[1]);
    QDir().mkpath(QFile::decodeName(data));
    QStringList names;
    QSet<QString> taken;
    const auto write = [&](const QString &first, const QString &last, const QByteArray &bytes) {
        const QString name = last + u'-' + first;
        if (!BenchFolder::writeFile(data + '/' + name.toUtf8() + ".dat", bytes))
            qFatal("cannot write %s", qPrintable(name));
        names.append(name);
        taken.insert(name.toCaseFolded());
    };
    for (qsizetype k = 0; k < contacts.size(); ++k)
        write(contacts[k].first, contacts[k].last,
            entryOf(contacts[k].first, contacts[k].last, phoneOf(k),
                QStringLiteral("c%1@example.org").arg(k), QStringLiteral("Met at the fair")));
    qsizetype made = 0;
    for (qsizetype k = 0; made < planted && k < contacts.size(); ++k) {
        const QString first = contacts[k].first.left(1) + u'.';
        if (taken.contains((contacts[k].last + u'-' + first).toCaseFolded()))
            continue;
        write(first, contacts[k].last,
            entryOf(first, contacts[k].last, QStringLiteral("+1 ") + phoneOf(k),
                QStringLiteral("C%1@EXAMPLE.org").arg(k), QStringLiteral("From an old phone")));
        ++made;
    }
    if (!BenchFolder::writeFile(data + "/masterlist.tvx", BenchFolder::listBytes(names)))
        qFatal("cannot write the master list");
    std::printf("%s: %lld entries, %lld planted duplicates\n", qPrintable(args[1]),
        (long long)names.size(), (long long)made);
    return 0;
}
