// The lines a batch adds to the library's failure log "D:/1.log" (relative to the
// working directory on Linux).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace inspect {

struct FailureLogMark {
    std::uintmax_t size = 0;  // of the log when the batch began; 0 when there was none
};

FailureLogMark markFailureLog();

// The whole lines appended since `mark`, without their line ends.
std::vector<std::string> failureLogLinesSince(const FailureLogMark& mark);

}  // namespace inspect
