// libpng reading a PNG file from memory with the calls OpenCV's PNG reader
// makes for cv::IMREAD_COLOR, keeping every warning and error it gives: what
// tells whether imread would read a file silently. For the PNG decoder's
// tests and its fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct LibpngReading {
    bool failed = false;
    std::vector<std::string> messages;
};

LibpngReading readWithLibpng(const std::uint8_t* data, std::size_t size);

}  // namespace testing_support
