// The names of a batch photograph's outputs inside the output folder:
// I-STEM-closeup.png, I-STEM-frame.png and I-STEM-score.png, where I is the
// 1-based input position padded with zeros to the width of the photograph count.
// The number keeps photographs of the same name in different folders apart.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace inspect {

struct OutputNames {
    std::string closeUp, frame, score;
    std::array<const std::string*, 3> all() const { return {&closeUp, &frame, &score}; }
    // I-STEM-explain.png: no output, the name the report's thumbnail of a failed
    // photograph's explain picture is made under (thumbnails.h).
    std::string explain;
};

OutputNames outputNames(const std::string& photo, std::size_t index, std::size_t photoCount);

}  // namespace inspect
