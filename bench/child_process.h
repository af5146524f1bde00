// Measurements that need a process of their own (a fresh allocator, an
// environment of their own) run this program's own file again as a child.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct ChildResult {
    bool exitedZero = false;  // exited normally with status 0
    std::string output;       // everything it wrote on standard output
};

// Starts /proc/self/exe with `arguments` (the program name first) and this
// process's environment, in which each "NAME=VALUE" of `environmentChanges`
// replaces or adds that variable; waits for it and returns its standard output.
// Standard error is shared. Throws std::runtime_error when it cannot start.
ChildResult runSelf(const std::vector<std::string>& arguments, const std::vector<std::string>& environmentChanges = {});

}  // namespace bench
