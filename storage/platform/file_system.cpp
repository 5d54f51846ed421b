#include "file_system.h"

#include "native_files.h"
#include "system_calls.h"

FileSystem::FileSystem()
    : m_ownCalls(std::make_unique<SystemCalls>())
    , m_native(std::make_unique<NativeFiles>(*m_ownCalls))
{
}

FileSystem::FileSystem(const SystemCalls &calls)
    : m_native(std::make_unique<NativeFiles>(calls))
{
}

// The platform layer goes first: it waits for the files it lets go of in the background, which
// it closes through these calls.
FileSystem::~FileSystem() = default;
