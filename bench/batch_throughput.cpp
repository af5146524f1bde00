/*
 * Times the batch program as a child process over drawn photographs, once with one decode per
 * photograph and once through the two exports, and compares what the two wrote. benchBatch draws
 * the photographs, gives each path an unmeasured run, then has runBatch start both paths in each
 * round and sameBatchOutputs check their folders before the next round empties them. The per-round
 * series gather in BatchFigures, which the two print functions turn into a table and a target
 * line. A format with no rounds is left out of both.
 */
#include "batch_throughput.h"

#include "photographs.h"
#include "statistics.h"
#include "workload.h"

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace bench {
namespace {

std::string fileBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Every file below `root` by its relative path, the report page aside.
std::map<std::string, std::string> filesBelow(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || entry.path().filename() == "report.html") continue;
        // The key drops the run folder, so the same output of two runs gets the same key, such as
        // D:/1.log.
        files[fs::relative(entry.path(), root).string()] = fileBytes(entry.path());
    }
    return files;
}

std::vector<std::string> sortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    // Sorting keeps repeated lines, so a line logged twice by one run and once by the other still
    // counts as a difference.
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Opens `path` for writing over descriptor `target` in the child.
void redirect(const std::string& path, int target) {
    // O_CLOEXEC closes this descriptor at the exec, while the duplicate made by dup2 lacks the
    // flag and stays open for the program. _exit ends the child without running the parent's exit
    // handlers or flushing its copied stdio buffers.
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0 || ::dup2(file, target) < 0) _exit(127);
}

}  // namespace

std::vector<std::string> drawBatchPhotographs(const std::string& folder, const std::string& extension, int count) {
    fs::create_directories(folder);
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "photo%03d", i);
        paths.push_back(folder + "/" + name + extension);
    }
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    auto worker = [&] {
        // Each thread claims the next index from the shared counter, so no two of them write the
        // same photograph.
        for (int i = next++; i < count; i = next++) {
            // Discs that move, grow and dim a little from photograph to photograph,
            // every one accepted by both calls at the first search.
            const cv::Point centre(photographWidth / 2 - 150 + 19 * (i % 17), photographHeight / 2 - 50 + 7 * (i % 13));
            // The periods 17, 13, 11 and 7 share no factor, so a combination repeats only after
            // 17017 photographs, and the seed differs for each one as well. Photograph 18 has its
            // centre 19 right of and 35 below that of photograph 0, with 610 and 226 as its other
            // two values.
            const cv::Mat photo = drawPhotograph(cv::Size(photographWidth, photographHeight),
                                                 {{centre, 575 + 5 * (i % 11), 222 + (i % 7)}}, 1000u + unsigned(i));
            if (!cv::imwrite(paths[i], photo)) failed = true;
        }
    };
    std::vector<std::thread> workers;
    // hardware_concurrency may return 0 when the count is unknown; the outer max still gives one
    // thread. A machine with 16 gets 8.
    const unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    for (unsigned t = 0; t < threads; ++t) workers.emplace_back(worker);
    for (std::thread& t : workers) t.join();
    if (failed) throw std::runtime_error("cannot draw the batch photographs into " + folder);
    return paths;
}

BatchRun runBatch(const std::string& program, const std::vector<std::string>& photos, int jobs, BatchPath path,
                  const std::string& runFolder) {
    fs::remove_all(runFolder);
    fs::create_directories(runFolder + "/D:");
    std::vector<std::string> args = {program, "batch"};
    args.insert(args.end(), photos.begin(), photos.end());
    args.insert(args.end(), {"--out", "out", "--jobs", std::to_string(jobs)});
    if (path == BatchPath::viaExports) args.push_back("--via-exports");
    std::vector<char*> argv;
    // argv points into the strings of args, which must therefore stay unchanged until the exec;
    // execv needs the closing null pointer.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // Lying outside the run folder, these two files stay out of the comparison. The child uses
    // them, the program and the photographs after changing into runFolder, so relative paths are
    // looked up from there.
    const std::string stdoutPath = runFolder + ".stdout";
    const std::string stderrPath = runFolder + ".stderr";

    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        // The failure log "D:/1.log" is relative to the working folder.
        if (::chdir(runFolder.c_str()) != 0) _exit(127);
        redirect(stdoutPath, STDOUT_FILENO);
        redirect(stderrPath, STDERR_FILENO);
        ::execv(argv[0], argv.data());
        // Reached only when execv fails; the 127 then counts as a failed run.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this child alone, whereas getrusage with RUSAGE_CHILDREN would add
    // up the earlier batches.
    if (::wait4(child, &status, 0, &usage) != child) throw std::runtime_error("wait4 failed");
    BatchRun run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    // A child ended by a signal has no exit code and is reported as -1.
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

bool sameBatchOutputs(const std::string& runFolderA, const std::string& runFolderB) {
    const auto a = filesBelow(runFolderA);
    const auto b = filesBelow(runFolderB);
    bool same = true;
    // This pass finds files missing from B and files that differ, so the pass over B only has to
    // look for names that A lacks. Neither stops at the first difference, which lets one call
    // report them all.
    for (const auto& [name, bytes] : a) {
        const auto other = b.find(name);
        if (other == b.end()) {
            std::fprintf(stderr, "  batch: %s is only in %s\n", name.c_str(), runFolderA.c_str());
            same = false;
        } else if (name == "D:/1.log" ? sortedLines(bytes) != sortedLines(other->second) : bytes != other->second) {
            std::fprintf(stderr, "  batch: %s differs (%zu bytes against %zu)\n", name.c_str(), bytes.size(),
                         other->second.size());
            same = false;
        }
    }
    for (const auto& entry : b) {
        if (a.count(entry.first) == 0) {
            std::fprintf(stderr, "  batch: %s is only in %s\n", entry.first.c_str(), runFolderB.c_str());
            same = false;
        }
    }
    return same;
}

void benchBatch(benchmark::State& state, const BatchOptions& options, BatchFigures& figures) {
    // Saved first because the reset below clears the extension along with the series of an earlier
    // run.
    const std::string extension = figures.extension;
    const std::string format = extension.substr(1);
    figures = BatchFigures();
    figures.extension = extension;
    const std::vector<std::string> photos =
        drawBatchPhotographs(options.folder + "/batch-photos", figures.extension, options.photos);
    const BatchPath paths[] = {BatchPath::oneDecode, BatchPath::viaExports};
    auto runFolder = [&](BatchPath path) {
        return options.folder + "/batch-" + format + "/" +
               (path == BatchPath::oneDecode ? "one-decode" : "two-exports");
    };
    // A batch that finds fault with its photographs exits 1; anything else is a
    // failed run.
    auto ran = [&](const BatchRun& run) {
        // The untimed runs are counted too. A failed run still enters the series, and the total
        // marks the benchmark as failed after the loop.
        if (run.exitStatus != 0) ++figures.failedRuns;
        return run;
    };
    for (BatchPath path : paths) ran(runBatch(options.program, photos, options.jobs, path, runFolder(path)));

    std::size_t round = 0;
    for (auto _ : state) {
        BatchRun runs[batchPathCount];
        for (std::size_t k = 0; k < batchPathCount; ++k) {
            // Round 0 starts with one decode, round 1 with the exports, and so on; results are
            // filed by path, not by position.
            const BatchPath path = paths[(round + k) % batchPathCount];
            runs[int(path)] = ran(runBatch(options.program, photos, options.jobs, path, runFolder(path)));
        }
        for (BatchPath path : paths) {
            const BatchRun& run = runs[int(path)];
            figures.photosPerSecond[int(path)].push_back(double(photos.size()) / run.seconds);
            figures.cpuMillisecondsPerPhoto[int(path)].push_back(1e3 * run.cpuSeconds / double(photos.size()));
        }
        // Both runs handle the same photographs, so the inverse ratio of the times is the ratio of
        // the throughputs: 34 s through the exports against 20 s with one decode gives 1.7.
        figures.oneDecodeToExports.push_back(runs[int(BatchPath::viaExports)].seconds /
                                             runs[int(BatchPath::oneDecode)].seconds);
        const bool same = sameBatchOutputs(runFolder(BatchPath::oneDecode), runFolder(BatchPath::viaExports));
        // Starts at -1, becomes 1 after a matching round and stays 0 once a round has differed.
        figures.identical = (figures.identical != 0 && same) ? 1 : 0;
        if (options.verbose) {
            std::fprintf(stderr, "batch %s round %zu: one decode %.2f photos/s, two exports %.2f photos/s%s\n",
                         format.c_str(), round, figures.photosPerSecond[0].back(), figures.photosPerSecond[1].back(),
                         same ? "" : ", outputs differ");
        }
        state.SetIterationTime(runs[int(BatchPath::oneDecode)].seconds);
        ++round;
    }
    if (figures.failedRuns > 0) state.SkipWithError("a batch did not finish with status 0");
    state.counters["one_decode_photos/s"] = median(figures.photosPerSecond[0]);
    state.counters["two_exports_photos/s"] = median(figures.photosPerSecond[1]);
    state.counters["ratio"] = median(figures.oneDecodeToExports);
    state.counters["identical"] = figures.identical;
    state.SetLabel("time: one-decode batch; counters: medians of interleaved rounds");
}

void printBatchSummary(const BatchOptions& options, const std::vector<BatchFigures>& figures) {
    bool any = false;
    for (const BatchFigures& f : figures) any = any || !f.oneDecodeToExports.empty();
    if (!any) return;
    std::printf(
        "\n## Batch throughput (quenlar-inspect batch, %d photographs of 2448 x 2048 per format, --jobs %d, medians of %d interleaved rounds)\n\n",
        options.photos, options.jobs, options.rounds);
    std::printf(
        "| photographs | one decode photos/s | two exports photos/s | one decode / two exports per round [IQR] | CPU ms per photograph, one decode / two exports | outputs identical |\n");
    std::printf("|---|---:|---:|---|---|---|\n");
    for (const BatchFigures& f : figures) {
        if (f.oneDecodeToExports.empty()) continue;
        // Index 0 is oneDecode and index 1 viaExports, after the order of the BatchPath
        // enumerators.
        std::printf("| %s | %.2f | %.2f | %.3f [%.3f-%.3f] | %.0f / %.0f | %s |\n", f.extension.substr(1).c_str(),
                    median(f.photosPerSecond[0]), median(f.photosPerSecond[1]), median(f.oneDecodeToExports),
                    quantile(f.oneDecodeToExports, 0.25), quantile(f.oneDecodeToExports, 0.75),
                    median(f.cpuMillisecondsPerPhoto[0]), median(f.cpuMillisecondsPerPhoto[1]),
                    f.identical == 1   ? "yes"
                    : f.identical == 0 ? "NO"
                                       : "-");
    }
}

// The batch's one decode per photograph is held to at least this many times
// the throughput of its two-export path.
constexpr double oneDecodeTarget = 1.7;

void printBatchTarget(const std::vector<BatchFigures>& figures) {
    for (const BatchFigures& f : figures) {
        if (f.oneDecodeToExports.empty()) continue;
        // The comparison uses the unrounded median, so 1.6996 prints as 1.700 and still falls
        // short.
        const double ratio = median(f.oneDecodeToExports);
        std::printf("- batch %s: one decode %.3f x the two-export throughput (target %.1f): %s; outputs %s\n",
                    f.extension.substr(1).c_str(), ratio, oneDecodeTarget, ratio >= oneDecodeTarget ? "met" : "short",
                    f.identical == 1 ? "identical" : "NOT identical");
    }
}

}  // namespace bench
