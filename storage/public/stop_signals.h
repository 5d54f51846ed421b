#pragma once

#include <memory>

class Descriptor;
class FileSystem;

// SIGTERM and SIGINT taken as a request to stop, for as long as this object lives: instead of
// ending the process, either signal makes `descriptor` readable, and the program stops when it has
// finished what it is doing. The handler does nothing but write one byte to a pipe. Made before
// any thread starts, by a program that has one such object at a time.
class StopSignals
{
public:
    explicit StopSignals(FileSystem &files);
    // The signals' default actions come back.
    ~StopSignals();
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    // False when the signals could not be taken: they then end the process as before.
    bool isTaken() const { return m_taken; }
    // Readable once a signal came.
    int descriptor() const;
    // Whether a signal came since this object was made; never waits.
    bool requested();

private:
    FileSystem &m_files;
    std::unique_ptr<Descriptor> m_read;
    std::unique_ptr<Descriptor> m_write;
    bool m_taken = false;
    bool m_requested = false;
};
