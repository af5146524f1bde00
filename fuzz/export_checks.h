// Each export's checks: makes the call the input describes in the working
// folder and stops the run on any record or file the written behaviour does not
// allow for the outcome; returns the outcome's name. callAndCheck picks one by
// the input's target.
#pragma once

#include "resolved_call.h"

#include <string>

namespace fuzz {

std::string checkFindcircles(const Call& call);
std::string checkGetscore(const Call& call);
std::string checkGetStruct1(const Call& call);
// The two building blocks, called as the library's own code calls them.
std::string checkCalcRatio(const Call& call);
std::string checkConvertString(const Call& call);

}  // namespace fuzz
