#pragma once

#include "descriptor.h"

#include <QByteArray>

class NativeFiles;

// The lock file of a batch of files written into a folder (".tovrin-batch-XXXXXX"), locked for
// as long as this object lives and removed when it goes: while its lock is held, the files named
// after it are being written, and once it is not, whoever finds them may remove them (see
// NativeFiles::removeLeftTemporaries). A lock file that cannot be removed is noted as left behind
// (NativeFiles::takeLeftBehind); the next writer that takes the folder's lock removes it.
class BatchLock
{
public:
    // The lock file made in the native folder `folder`, unless the folder is missing or its owner
    // may not write it, or the file cannot be made or locked: then it is not valid.
    BatchLock(NativeFiles &native, const QByteArray &folder);
    ~BatchLock();
    BatchLock(const BatchLock &) = delete;
    BatchLock &operator=(const BatchLock &) = delete;

    bool isValid() const { return m_fd.isValid(); }
    // The lock file's native path.
    const QByteArray &name() const { return m_name; }

private:
    NativeFiles &m_native;
    QByteArray m_name;
    Descriptor m_fd;
};
