#pragma once

#include "background_closes.h"
#include "descriptor.h"

#include <QByteArray>
#include <ctime>
#include <sys/types.h>

// One version of one file: its device and inode, its size and its time of last change. A file
// replaced by rename has another inode; one changed in place another size or time.
//
// An identity keeps a descriptor of its own open on the file it names. As long as the file is
// open it cannot be freed, so no later file in the folder can be given its inode number: a file
// replaced twice within one tick of the clock, with the same size, is still told apart from the
// one this identity names. The price: a file replaced meanwhile gives its space back only when
// the identity lets go of it, at the next read or write.
class FileIdentity
{
public:
    // No file: different from every file there is.
    FileIdentity() = default;
    // A copy holds a descriptor of its own on the same file.
    FileIdentity(const FileIdentity &other);
    FileIdentity &operator=(const FileIdentity &other);
    FileIdentity(FileIdentity &&other) noexcept = default;
    FileIdentity &operator=(FileIdentity &&other) noexcept = default;

    // The file open on `fd` as it is now, or no file if it cannot be looked at.
    static FileIdentity ofDescriptor(const SystemCalls &calls, int fd);

    // Whether the file at the native path `path` is this very version of the file; false when
    // there is no file there, or this names no file.
    bool isFileAt(const QByteArray &path) const;

    // Names no file from now on, and lets go of the file in the background.
    void letGoInBackground(BackgroundCloses &closes);

    // Asks the kernel to drop the pages of the file it holds from the page cache now, as it will
    // once the file is replaced and let go of; a hint, which may be refused.
    void dropCachedPages() const;

private:
    const SystemCalls *m_calls = nullptr;
    Descriptor m_held;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    off_t m_size = 0;
    timespec m_modified {};
};
