// The built quenlar-inspect program, for the tests that run it; tools/CMakeLists.txt
// names it through QUENLAR_INSPECT_PATH.
#pragma once

#include "program_run.h"

#ifndef QUENLAR_INSPECT_PATH
#error "QUENLAR_INSPECT_PATH names the quenlar-inspect program; tools/CMakeLists.txt sets it"
#endif

namespace testing_support {

inline ProgramRun inspect(const std::vector<std::string>& args, const ProgramInput& input = {}) {
    return runProgram(QUENLAR_INSPECT_PATH, args, input);
}

}  // namespace testing_support
