// The program's name and the error that ends it with exit status 2.
#pragma once

#include <stdexcept>
#include <string>

namespace inspect {

constexpr const char* programName = "quenlar-inspect";

// A mistake in how the program was called, or a library it cannot load: one line
// on stderr and exit status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// OpenCV's messages run over several lines; stderr gets the first non-empty one.
std::string firstLine(const std::string& text);

}  // namespace inspect
