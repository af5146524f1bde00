// Throughput of `quenlar-inspect batch` over 5-megapixel photographs: the default
// path, which decodes and searches each photograph once for both inspection
// calls, against --via-exports, which calls findcircles and then getscore as a
// host does. Both run with the same --jobs, in turn, and what they wrote is
// compared byte for byte.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace bench {

enum class BatchPath { oneDecode, viaExports };
inline constexpr int batchPathCount = 2;

// One batch run: what it took and what it cost.
struct BatchRun {
    double seconds = 0;     // wall time from start to exit
    double cpuSeconds = 0;  // user + system time of the program, all its threads
    int exitStatus = -1;
};

// Draws `count` photographs of 2448 x 2048 into `folder` as NAME.EXTENSION
// (".png" or ".jpg"), each with one accepted disc of its own position, radius
// and grain, and returns their paths in order.
std::vector<std::string> drawBatchPhotographs(const std::string& folder, const std::string& extension, int count);

// Runs `program batch PHOTOS... --out out --jobs JOBS` (with --via-exports for that
// path) in `runFolder`, which is emptied first and holds a "D:" folder for the
// failure log; standard output and error go to files beside the folder.
BatchRun runBatch(const std::string& program, const std::vector<std::string>& photos, int jobs, BatchPath path,
                  const std::string& runFolder);

// True when the two run folders hold the same files with the same bytes (the
// failure log compared line by line in any order, since workers finish in any
// order); each difference is printed on standard error. The report page is left
// out: it describes the run rather than the photographs.
bool sameBatchOutputs(const std::string& runFolderA, const std::string& runFolderB);

struct BatchOptions {
    std::string program;  // quenlar-inspect
    std::string folder;   // the photographs and runs go below it
    int jobs = 4;         // --jobs of both paths
    int photos = 40;      // per format
    int rounds = 5;       // of each path, in turn
    bool verbose = false;
};

// Everything measured for one format; the series hold one value per round.
struct BatchFigures {
    std::string extension;  // of the photographs: ".png" or ".jpg"
    std::vector<double> photosPerSecond[batchPathCount];
    std::vector<double> cpuMillisecondsPerPhoto[batchPathCount];
    std::vector<double> oneDecodeToExports;  // throughput, per round
    int identical = -1;                      // every round: 1 yes, 0 no, -1 not run
    int failedRuns = 0;                      // batches that did not finish normally
};

// The benchmark of one format: one untimed run of each path, then `rounds`
// rounds, each running both paths in turn (the order swapped from round to
// round) and comparing what they wrote.
void benchBatch(benchmark::State& state, const BatchOptions& options, BatchFigures& figures);

// The table of the figures and the line of the target (at least 1.5 times the
// two-export throughput).
void printBatchSummary(const BatchOptions& options, const std::vector<BatchFigures>& figures);
void printBatchTarget(const std::vector<BatchFigures>& figures);

}  // namespace bench
