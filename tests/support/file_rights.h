// Running code that file modes stop, as root too. Root reads and writes any file
// whatever its mode; without the capabilities that let it (CAP_DAC_OVERRIDE,
// CAP_DAC_READ_SEARCH, CAP_FOWNER) a process of uid 0 is held to the owner bits
// of root's files like any user. It stays uid 0, so a checkout that only root
// may enter (a home folder of mode 700) stays reachable.
#pragma once

#include "program_run.h"

#include <string>
#include <vector>

namespace testing_support {

// True when this process may read and write files whatever their modes.
bool holdsFileRights();

// Drops the three capabilities from this process and from whatever it runs
// from here on. For a child process about to exec; false when the kernel
// refuses. Does nothing (and succeeds) for a process without them.
bool dropFileRights();

// Runs `program` as runProgram does, without the file rights when this
// process has them (through setpriv), as itself otherwise.
ProgramRun runWithoutFileRights(const std::string& program, const std::vector<std::string>& args,
                                const ProgramInput& input = {});

}  // namespace testing_support
