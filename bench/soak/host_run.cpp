/*
 * Makes a numbered series of library calls from several lane threads and tallies how they compare
 * with the same calls made alone. referenceRun has to come first, because hostRun looks up its
 * results by a kind's index in callKinds(). Lanes draw call numbers from a shared atomic counter
 * and add their findings to atomic totals, while a sampler thread reads the count of finished
 * calls. The totals, the curve and the log are read after those threads have been joined.
 */
#include "host_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <numeric>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

namespace soak {
namespace {

// On a POSIX system this is a relative path: a folder literally called D: below the working
// folder, which has to exist before the log can be created in it.
const char* const logPath = "D:/1.log";

// A log that does not exist yet reads as empty and counts as 0 lines.
long logLineCount() {
    std::ifstream log(logPath, std::ios::binary);
    return long(std::count(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>(), '\n'));
}

void makeFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
        throw std::runtime_error("cannot make " + path);
    }
}

// Each kind equally often, in an order that mixes them; the same order every run.
std::vector<std::size_t> callOrder() {
    // With 5 kinds the order would hold 20 entries, 4 of each, and hostRun would start again at
    // its front for call 20.
    std::vector<std::size_t> order;
    for (int copy = 0; copy < 4; ++copy) {
        for (std::size_t k = 0; k < callKinds().size(); ++k) order.push_back(k);
    }
    std::mt19937 shuffle(20240601);
    std::shuffle(order.begin(), order.end(), shuffle);
    return order;
}

}  // namespace

const char* modelName(HostModel model) { return model == HostModel::pool ? "pool" : "thread-per-call"; }

HostModel modelFromName(const std::string& name) {
    if (name == "pool") return HostModel::pool;
    if (name == "thread-per-call") return HostModel::threadPerCall;
    throw std::runtime_error("unknown host model " + name);
}

std::vector<Reference> referenceRun(const bench::QuenlarExports& exports, const std::string& photographFolder,
                                    const std::string& folder) {
    makeFolder("D:");
    const std::string alone = folder + "/alone";
    makeFolder(alone);
    std::vector<Reference> reference;
    for (const CallKind& kind : callKinds()) {
        // The log is not cleared between kinds, so a kind's share is the difference in length: 3
        // lines before and 4 after give 1.
        const long before = logLineCount();
        Reference r;
        r.result = runKind(exports, kind, photographFolder, alone);
        r.logLines = int(logLineCount() - before);
        reference.push_back(r);
    }
    return reference;
}

RunFigures hostRun(const bench::QuenlarExports& exports, const RunSettings& settings,
                   const std::string& photographFolder, const std::string& folder,
                   const std::vector<Reference>& reference) {
    const std::vector<CallKind>& kinds = callKinds();
    const std::vector<std::size_t> order = callOrder();
    makeFolder("D:");
    ::unlink(logPath);

    std::vector<std::string> laneFolders;
    std::set<std::string> framePaths;
    for (int lane = 0; lane < settings.threads; ++lane) {
        laneFolders.push_back(folder + "/lane" + std::to_string(lane));
        makeFolder(laneFolders.back());
        for (const CallKind& kind : kinds) {
            if (kind.frame != nullptr) framePaths.insert(laneFolders.back() + "/" + kind.frame);
        }
    }

    RunFigures figures;
    std::atomic<long> next{0};
    std::atomic<long> done{0};
    std::atomic<long> mismatches{0};
    std::atomic<long> expectedLogLines{0};
    std::mutex firstMismatchLock;
    auto oneCall = [&](long index, const std::string& laneFolder) {
        const std::size_t k = order[std::size_t(index) % order.size()];
        const CallResult result = runKind(exports, kinds[k], photographFolder, laneFolder);
        expectedLogLines += reference[k].logLines;
        if (!(result == reference[k].result)) {
            // The post-increment hands 0 to exactly one thread, so only that thread writes
            // firstMismatch, even when several calls differ at once.
            if (mismatches++ == 0) {
                std::lock_guard<std::mutex> hold(firstMismatchLock);
                figures.firstMismatch = std::string(kinds[k].name) + ": " + describe(kinds[k], result) +
                                        " instead of " + describe(kinds[k], reference[k].result);
            }
        }
        ++done;
    };
    auto lane = [&](int laneIndex) {
        const std::string& laneFolder = laneFolders[std::size_t(laneIndex)];
        // Numbers at or past the limit are drawn but not used: with 20000 calls and 16 lanes, next
        // ends at 20016 while done ends at 20000.
        for (long index = next++; index < settings.calls; index = next++) {
            if (settings.model == HostModel::pool) {
                oneCall(index, laneFolder);
            } else {
                // The host's way: a thread made for the call, gone after it.
                std::thread caller(oneCall, index, std::cref(laneFolder));
                // Waiting here keeps at most one call per lane in flight, so both models load the
                // library with the same number of simultaneous calls.
                caller.join();
            }
        }
    };

    figures.allocatorAtStart = bench::allocatorFigures();
    const auto start = std::chrono::steady_clock::now();
    ResidentSampler sampler(done, settings.sampleIntervalMs);
    std::vector<std::thread> lanes;
    for (int i = 0; i < settings.threads; ++i) lanes.emplace_back(lane, i);
    for (std::thread& t : lanes) t.join();
    const std::vector<Sample> samples = sampler.stop();
    figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    figures.calls = done;
    figures.mismatches = mismatches;
    figures.expectedLogLines = expectedLogLines;
    figures.curve = curveFigures(samples, settings.calls);
    figures.samples = samples;
    figures.allocator = bench::allocatorFigures();
    figures.threadsAtEnd = int(bench::statusField("Threads:"));

    std::ifstream log(logPath, std::ios::binary);
    std::string line;
    while (std::getline(log, line)) {
        ++figures.logLines;
        // A line counts as known only if it equals a lane folder plus a frame name, character for
        // character.
        if (framePaths.count(line) == 0) ++figures.foreignLogLines;
    }
    return figures;
}

}  // namespace soak
