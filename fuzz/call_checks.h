// The call an input describes, and what the written behaviour allows it to
// return and write for each outcome: all 32 bytes of the record, which files
// exist afterwards and what they hold, and the failure log. Each export's checks
// are in a file of their own (export_checks.h); here are the working folder
// every input starts from and what may change in it.
#pragma once

#include "call_input.h"

#include <string>

namespace fuzz {

// Empties the working folder (the current folder) down to what every input
// starts from: an empty folder "sub", a file "blocker" that a path may try to
// use as a folder, and the "D:" folder of the failure log as the input says
// (there and empty, missing, or a file in its place).
void resetWorkingFolder(const CallInput& input);

// Makes the call in the working folder, after placePhotograph. Stops the run on
// anything the written behaviour does not allow; returns the outcome's name,
// such as "findcircles success" or "getscore no score".
std::string callAndCheck(const CallInput& input);

}  // namespace fuzz
