#include "input_file.h"

#include "file_system.h"
#include "native_files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

} // namespace

InputFile::InputFile(FileSystem &files, const QByteArray &path)
    : m_files(files)
{
    const SystemCalls &calls = m_files.native().calls();
    if (path == "-") {
        m_fd = STDIN_FILENO;
        struct stat status;
        if (calls.fstat(m_fd, &status) == 0 && S_ISREG(status.st_mode))
            m_size = status.st_size;
        return;
    }
    m_fd = calls.open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) {
        m_error = systemError(errno);
        return;
    }
    m_owned = true;
    struct stat status;
    if (calls.fstat(m_fd, &status) == 0 && S_ISDIR(status.st_mode))
        m_error = systemError(EISDIR);
    else if (S_ISREG(status.st_mode))
        m_size = status.st_size;
}

InputFile::~InputFile()
{
    if (m_owned)
        m_files.native().calls().close(m_fd);
}

QByteArrayView InputFile::read()
{
    constexpr qsizetype Piece = 1 << 20;
    if (!m_error.isEmpty())
        return QByteArrayView();
    m_buffer.resize(Piece);
    for (;;) {
        const ssize_t got
            = m_files.native().calls().read(m_fd, m_buffer.data(), std::size_t(Piece));
        if (got >= 0)
            return QByteArrayView(m_buffer.constData(), qsizetype(got));
        if (errno != EINTR) {
            m_error = systemError(errno);
            return QByteArrayView();
        }
    }
}
