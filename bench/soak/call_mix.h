// The calls of the soak: every outcome of each export, from successes to each
// failure path, on photographs just large enough for the disc band (radius 530
// to 670), so that thousands of calls take minutes rather than hours.
#pragma once

#include "library.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace soak {

enum class Export { findcircles, getscore, getStruct1 };

struct CallKind {
    const char* name;
    Export call;
    const char* photograph;  // in the photograph folder; may name a file that is not there
    const char* output;      // in the calling thread's folder; may lie in a missing folder
    const char* frame;       // findcircles only
    std::int32_t saveFrame;
    std::int32_t cropX;
    std::int32_t cropY;
    std::int32_t halfSize;
};

const std::vector<CallKind>& callKinds();

// Draws the photographs the kinds read into `folder`. Throws on a failed write.
void drawSoakPhotographs(const std::string& folder);

// What one call gave: the record's 32 bytes as the export wrote them (all zero
// for getStruct1) and which of its two files exist afterwards.
struct CallResult {
    std::array<unsigned char, 32> record{};
    bool outputWritten = false;
    bool frameWritten = false;

    bool operator==(const CallResult& other) const {
        return record == other.record && outputWritten == other.outputWritten && frameWritten == other.frameWritten;
    }
};

// Removes the kind's files from `outputFolder`, makes the call through the
// exports bound by name, and looks at what it wrote.
CallResult runKind(const bench::QuenlarExports& exports, const CallKind& kind, const std::string& photographFolder,
                   const std::string& outputFolder);

// "status 1, radius 540" and the like, for the tables.
std::string describe(const CallKind& kind, const CallResult& result);

}  // namespace soak
