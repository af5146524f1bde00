// The subcommands, one file each; main.cpp dispatches on the first argument.
// Each takes the arguments after its name and returns the exit status.
#pragma once

#include <string>
#include <vector>

namespace inspect {

int runFindcircles(const std::vector<std::string>& args);  // findcircles.cpp
int runScore(const std::vector<std::string>& args);        // score.cpp
int runOverlay(const std::vector<std::string>& args);      // overlay.cpp
int runSample(const std::vector<std::string>& args);       // sample.cpp
int runBatch(const std::vector<std::string>& args);        // batch.cpp
int runMerge(const std::vector<std::string>& args);        // merge.cpp
int runExplain(const std::vector<std::string>& args);      // explain.cpp

}  // namespace inspect
