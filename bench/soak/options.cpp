/*
 * Turns the command line into an Options, starting from the defaults and overwriting them from
 * left to right, so the last of a repeated option wins.
 */
#include "options.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#ifndef QUENLAR_LIBRARY_PATH
#error "QUENLAR_LIBRARY_PATH names the built libQuenlar"
#endif

namespace soak {
namespace {

bool takeOption(const char* argument, const char* name, std::string& value) {
    const std::size_t length = std::strlen(name);
    // The '=' must follow the name directly: "--calls=500" matches "--calls" and gives "500",
    // while a bare "--calls" does not match and ends as an unknown option.
    if (std::strncmp(argument, name, length) != 0 || argument[length] != '=') return false;
    value = argument + length + 1;
    return true;
}

}  // namespace

Options parseOptions(int argc, char** argv) {
    Options options;
    options.library = QUENLAR_LIBRARY_PATH;
    for (int i = 1; i < argc; ++i) {
        std::string value;
        if (takeOption(argv[i], "--calls", value)) {
            // Run sizes, threads and the interval are raised to at least 1. The two counts that
            // may be 0 to leave a section out are raised only to 0, so a negative value also
            // leaves it out.
            options.calls = std::max(1L, std::stol(value));
        } else if (takeOption(argv[i], "--threads", value)) {
            options.threads = std::max(1, std::stoi(value));
        } else if (takeOption(argv[i], "--compare-calls", value)) {
            options.compareCalls = std::max(0L, std::stol(value));
        } else if (takeOption(argv[i], "--probe-threads", value)) {
            options.probeThreads = std::max(0L, std::stol(value));
        } else if (takeOption(argv[i], "--interval-ms", value)) {
            options.intervalMs = std::max(1, std::stoi(value));
        } else if (takeOption(argv[i], "--library", value)) {
            options.library = value;
        } else if (std::strcmp(argv[i], "--keep") == 0) {
            options.keep = true;
        } else {
            throw std::runtime_error(std::string("unknown option ") + argv[i]);
        }
    }
    return options;
}

}  // namespace soak
