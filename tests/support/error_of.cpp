#include "error_of.h"

#include <QByteArray>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

QString errorWithFileSizeLimit(qint64 bytes, const std::function<void()> &action)
{
    int ends[2];
    if (::pipe(ends) != 0)
        return QStringLiteral("pipe failed");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        // Past the limit a write fails with EFBIG instead of killing the process.
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit { rlim_t(bytes), rlim_t(bytes) };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const QByteArray message = errorOf(action).toUtf8();
        (void)!::write(ends[1], message.constData(), size_t(message.size()));
        ::_exit(0);
    }
    ::close(ends[1]);
    QByteArray message;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(ends[0], buffer, sizeof buffer)) > 0)
        message.append(buffer, n);
    ::close(ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return QString::fromUtf8(message);
}
