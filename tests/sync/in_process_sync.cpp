#include "in_process_sync.h"

#include "file_system.h"

#include <cstdio>
#include <cstdlib>

namespace {

// The command's own reading of its arguments, for those the tests give.
SyncOptions optionsOf(const QStringList &args)
{
    SyncOptions options;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (arg == u"--user")
            options.user = args.value(++i);
        else if (arg == u"--password-command")
            options.passwordCommand = args.value(++i);
        else if (arg == u"--ca-file")
            options.caFile = args.value(++i);
        else if (arg == u"--dry-run")
            options.dryRun = true;
        else if (arg == u"--allow-emptied")
            options.allowEmptied = true;
        else
            options.url = arg;
    }
    return options;
}

// The process's environment made `env` for as long as the object lives.
class EnvironmentAs
{
public:
    explicit EnvironmentAs(const QProcessEnvironment &env)
        : m_saved(QProcessEnvironment::systemEnvironment())
    {
        apply(env);
    }
    ~EnvironmentAs() { apply(m_saved); }

private:
    static void apply(const QProcessEnvironment &env)
    {
        for (const QString &key : QProcessEnvironment::systemEnvironment().keys()) {
            if (!env.contains(key))
                qunsetenv(key.toLocal8Bit().constData());
        }
        for (const QString &key : env.keys())
            qputenv(key.toLocal8Bit().constData(), env.value(key).toLocal8Bit());
    }
    QProcessEnvironment m_saved;
};

// A stream whose bytes are read back when it is closed.
class MemoryStream
{
public:
    MemoryStream()
        : m_file(open_memstream(&m_bytes, &m_size))
    {
    }
    ~MemoryStream() { std::free(m_bytes); }
    std::FILE *file() const { return m_file; }
    QByteArray close()
    {
        std::fclose(m_file);
        return QByteArray(m_bytes, qsizetype(m_size));
    }

private:
    char *m_bytes = nullptr;
    std::size_t m_size = 0;
    std::FILE *m_file;
};

} // namespace

SyncOutcome syncInProcess(const QStringList &args, const QProcessEnvironment &env,
    const SyncWiring::MakeTransport &makeTransport, FileSystem *files,
    const std::function<void()> &readingData)
{
    const EnvironmentAs environment(env);
    MemoryStream out, err;
    FileSystem systemFiles;
    SyncOutcome outcome;
    outcome.status = SyncRun(files ? *files : systemFiles, optionsOf(args),
        { makeTransport, out.file(), err.file(), readingData })
                         .run();
    outcome.out = out.close();
    outcome.err = err.close();
    return outcome;
}
