#pragma once

#include <memory>

class NativeFiles;
class SystemCalls;

// The files as this program reaches them: made once, by the program's entry point, and handed to
// everything that reads or writes a file (the entry files, the master list, the input and export
// files of tovrin-cards). What it knows of the folders it has looked through lives as long as it.
// Its parts belong to storage: nothing above it reaches the platform.
class FileSystem
{
public:
    // Through the system's own calls.
    FileSystem();
    // Through `calls`, which must outlive this: a test's way to make a call fail.
    explicit FileSystem(const SystemCalls &calls);
    // Waits for the work still running on its behalf: a listing being made, a file let go of.
    ~FileSystem();
    FileSystem(const FileSystem &) = delete;
    FileSystem &operator=(const FileSystem &) = delete;

    NativeFiles &native() const { return *m_native; }

private:
    std::unique_ptr<SystemCalls> m_ownCalls;
    std::unique_ptr<NativeFiles> m_native;
};
