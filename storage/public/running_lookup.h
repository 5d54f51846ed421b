#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

class SystemCalls;

// The look-up service that may be running for this user: the desktop's search, which holds the
// contacts of its folder in memory and is told of every change by the kernel. A mail client runs
// a query at each completion, and loading Qt alone takes longer than that service's answer, so
// the command asks it first from a program that has not loaded Qt, and runs the full command
// only when nobody answers. Plain C++ for that reason: nothing here may need Qt.
//
// The exchange, over a stream socket in the user's runtime folder (only the user can reach it):
// the asker sends "tovrin-query 1 LENGTH\n" and that many bytes: its working folder and each
// argument, every one ended by a zero byte; the service answers "answered EXIT LENGTH\n" and that
// many bytes of standard output, then closes, or answers anything else (its own "declined\n")
// when the full command is to answer.
class RunningLookup
{
public:
    // With the system's own calls, or with a test's.
    RunningLookup();
    explicit RunningLookup(const SystemCalls &calls);
    ~RunningLookup();
    RunningLookup(const RunningLookup &) = delete;
    RunningLookup &operator=(const RunningLookup &) = delete;

    // Where the service listens: below $XDG_RUNTIME_DIR; empty when that is not set to an
    // absolute folder or the path is too long for a socket.
    static std::string socketPath();

    struct Answer
    {
        int exitStatus = 0;
        std::string output; // what goes to standard output
    };
    // The running service's answer to the command's `arguments` (the verb and what follows),
    // given whole; none when no service answered in full within a moment.
    std::optional<Answer> ask(const std::vector<std::string> &arguments) const;

    // Runs the program at `relative` from the folder of this process's own program, with
    // `argv`, in place of this process. Returns only when it cannot, with the reason.
    std::string runInstead(const std::string &relative, char *const argv[]) const;

private:
    std::unique_ptr<SystemCalls> m_own;
    const SystemCalls &m_calls;
};
