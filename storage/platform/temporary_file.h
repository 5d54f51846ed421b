#pragma once

#include "descriptor.h"
#include "file_identity.h"

#include <QByteArray>
#include <QByteArrayView>
#include <sys/stat.h>

class NativeFiles;

// A file made under a name of its own in a folder, to be renamed over its target once all of it
// is written; removed when it goes out of scope unless it was. Every write of a file that takes
// another's place goes through one: a single file's atomic replace and a batch's entries.
class TemporaryFile
{
public:
    // A file of a name mkostemp makes in `folder` (".tovrin-XXXXXX"), locked for as long as it is
    // written, so that whoever finds it may tell a writer's temporary from one that a killed
    // writer left (the next writer's FolderLock removes those). Mode 0600 until takeOver.
    TemporaryFile(const NativeFiles &native, const QByteArray &folder);
    // A file of the native name `name`, which must not exist, made with `mode` under the umask:
    // a batch's, whose lock file tells that its writer still runs.
    TemporaryFile(const NativeFiles &native, const QByteArray &name, mode_t mode);
    ~TemporaryFile();
    TemporaryFile(TemporaryFile &&other) noexcept;
    TemporaryFile &operator=(TemporaryFile &&other) = delete;
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    bool isValid() const { return m_made; }
    // The errno of the first step that failed.
    int error() const { return m_error; }
    // Whether the bytes were all written, and it was the sync that failed.
    bool syncFailed() const { return m_syncFailed; }

    // The mode and owner of the file it replaces, or a new file's mode.
    void takeOver(const struct stat *old);
    // Gives the file the permission bits `mode`; false when it cannot.
    bool setMode(mode_t mode);

    // Writes all of `bytes`; false from the first failed write on.
    bool write(QByteArrayView bytes);

    // Whether every byte is on the disk: every write done, the file synced and closed. `synced`,
    // where given, receives the identity of the file as written, taken before the rename: the
    // name may be replaced again by another writer the moment it is done.
    bool sync(FileIdentity *synced = nullptr);

    // Whether every write was done and the file closed, unsynced: for a batch, whose files are
    // all synced at once.
    bool close();

    // Renames the file over `target`.
    bool commitAs(const QByteArray &target);

private:
    void holdLock(const QByteArray &folder);

    const SystemCalls *m_calls;
    QByteArray m_name;
    Descriptor m_fd;
    bool m_made;
    bool m_written = true;
    bool m_committed = false;
    bool m_syncFailed = false;
    int m_error = 0;
};
