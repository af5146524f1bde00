// The sections of the soak's report, in the order main.cpp prints them: each
// runs what it reports on (in this process or in child processes) and prints
// its part in Markdown on standard output, its progress on standard error.
// `photographs` is the folder of the drawn photographs, `folder` the work folder.
#pragma once

#include "options.h"

#include <string>

namespace soak {

// Every kind of call made once, in this process, and what each gives: what
// every call of the runs must repeat. Leaves the work folder the working folder.
void reportCallsAlone(const Options& options, const std::string& photographs, const std::string& folder);

// The soak run. True when its second half grew by at most 2 % and every call
// held (the same record, files and log lines as the same call alone).
bool reportSoak(const Options& options, const std::string& photographs, const std::string& folder);

// The same mix on a pool and on a thread per call, each with and without two
// arenas. True when every call of every run held.
bool reportHostModels(const Options& options, const std::string& photographs, const std::string& folder);

// What a short-lived thread leaves behind, for each work of the thread-state probe.
void reportThreadProbes(const Options& options);

}  // namespace soak
