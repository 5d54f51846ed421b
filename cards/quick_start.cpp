// What runs first when tovrin-cards starts, before any of Qt is loaded: a query is asked of the
// look-up service when one is running (the desktop's search keeps the contacts in memory, told of
// every change), since loading Qt alone takes longer than its answer; everything else, and a query
// nobody answers, is the full command's, run in place of this process with the same arguments.
#include "running_lookup.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Whether the arguments ask for a query, the verb first or after the folder option.
bool asksQuery(const std::vector<std::string> &arguments)
{
    if (!arguments.empty() && arguments[0] == "query")
        return true;
    return arguments.size() > 2 && arguments[0] == "--folder" && arguments[2] == "query";
}

int printed(const RunningLookup::Answer &answer)
{
    const std::string &output = answer.output;
    if (std::fwrite(output.data(), 1, output.size(), stdout) != output.size()
        || std::fflush(stdout) != 0) {
        std::fputs("tovrin-cards: cannot write to standard output\n", stderr);
        return 1;
    }
    return answer.exitStatus;
}

} // namespace

int main(int argc, char *argv[])
{
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : argc), argv + argc);
    const RunningLookup lookup;
    if (asksQuery(arguments)) {
        if (const std::optional<RunningLookup::Answer> answer = lookup.ask(arguments))
            return printed(*answer);
    }
    const std::string failure = lookup.runInstead(TOVRIN_FULL_COMMAND, argv);
    std::fprintf(stderr, "tovrin-cards: cannot start %s\n", failure.c_str());
    return 1;
}
