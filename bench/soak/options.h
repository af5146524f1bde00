// The soak's options (main.cpp lists them) and their defaults.
#pragma once

#include <string>

namespace soak {

struct Options {
    long calls = 20000;         // calls of the soak run
    int threads = 16;           // host threads
    long compareCalls = 4000;   // calls of each host-model run; 0 leaves them out
    long probeThreads = 20000;  // short-lived threads of each thread-state probe; 0 leaves them out
    int intervalMs = 50;        // sampling interval of the resident set
    std::string library;        // the libQuenlar to soak
    bool keep = false;          // keep the work folder
};

// The options after the program's name, the library defaulting to the one
// built beside. Throws on an unknown option or a value that is no number.
Options parseOptions(int argc, char** argv);

}  // namespace soak
