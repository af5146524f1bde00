// The export calls of the fault-injection tests, each with the files it writes,
// and the check that a call whose writes failed lost nothing: every output file
// holds either what a fault-free call writes or exactly what it held before, the
// failure log holds its earlier lines and only whole new ones, and no file
// (no temporary file) is left that was not there before.
#pragma once

#include "named_case.h"
#include "quenlar_library.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace fault_injection {

// One export call, by the files it writes when nothing fails.
enum class Scenario {
    closeUpAndFrame,         // findcircles accepts the disc, saveFrame 1: close-up, then frame
    noCircle,                // findcircles finds no circle: frame
    retryFailed,             // findcircles, the retry finds nothing, saveFrame 1: frame
    failureAfterAcceptance,  // findcircles, halfSize 0: log line, then frame
    score,                   // getscore: the captioned disc square
    overlay,                 // getStruct1: the photograph with its circles
};

// The output files, by what they hold.
enum class File { closeUp, frame, score, overlay };
using Files = std::set<File>;
const char* nameOf(File file);

// Where the call writes each file; by default a PNG of that name in the working
// folder.
using Paths = std::map<File, std::string>;
Paths defaultPaths();

// The record a row expects, relative to the fault-free call's.
enum class Record {
    asWithoutFault,    // the fault-free call's record
    initial,           // status -1, score -1.0, radius -1
    failedWithRadius,  // status -1, score -1.0, the accepted radius
    none,              // getStruct1 returns nothing
};

// What a fault-free call gives: its record and the bytes of each file it writes.
struct Outcome {
    testing_support::RecordBytes record{};
    std::map<File, std::string> files;
};

// Draws the scenario's photograph as photo.png in the working folder.
void drawPhotograph(Scenario scenario);

// Makes the scenario's call in the working folder.
testing_support::RecordBytes callExport(Scenario scenario, const Paths& paths);

// The scenario's fault-free call, made in a scratch folder of its own.
Outcome withoutFault(Scenario scenario);

// Fills every output path with earlier contents of its own (a small PNG) and the
// log with one earlier line, for a call to change.
void writeEarlierFiles(const Paths& paths, const std::string& logPath);
std::string earlierBytes(File file);
inline const std::string earlierLogLine = "an earlier line of the log";

testing_support::RecordBytes expectedRecord(Record record, const Outcome& withoutFault);

// What a row expects of its call.
struct Expected {
    Record record;
    Files replaced;  // files that end with the new contents; the others keep their earlier ones
    int logLines;    // lines the call adds to the log, each the frame path
};

// The entries of each folder, to compare after the call.
using Trees = std::map<std::string, std::set<std::string>>;
Trees treesOf(const std::vector<std::string>& folders);

// Checks a call in which writes were made to fail: its record; the `replaced`
// files hold the fault-free bytes, every other output path its earlier bytes;
// the log its earlier line followed by the expected lines; and the folders of
// `treesBefore` exactly the entries they had before. Paths that are not plain
// files (a device, a folder) are left to the caller.
void expectNothingLost(const testing_support::RecordBytes& record, const Expected& expected, const Paths& paths,
                       const Outcome& withoutFault, const std::string& logPath, const Trees& treesBefore);

std::string describe(const Files& files);

}  // namespace fault_injection
