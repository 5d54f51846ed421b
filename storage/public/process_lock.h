#pragma once

#include <QByteArray>
#include <memory>

class Descriptor;
class FileSystem;

// A lock that one process at a time holds on the file at the native `path` (made when missing),
// for as long as this object lives: an advisory lock on the file, which the kernel lets go of
// when the holder ends, killed or not, so no lock is ever left behind.
class ProcessLock
{
public:
    ProcessLock(FileSystem &files, const QByteArray &path);
    ~ProcessLock();
    ProcessLock(const ProcessLock &) = delete;
    ProcessLock &operator=(const ProcessLock &) = delete;

    // Takes the lock, waiting up to `waitMs` for another holder; false when it is not taken.
    bool lock(int waitMs);

private:
    FileSystem &m_files;
    QByteArray m_path;
    std::unique_ptr<Descriptor> m_file;
};
