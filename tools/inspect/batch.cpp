// quenlar-inspect batch: findcircles and score on many photographs with parallel
// workers; the summary written as the work goes, a batch that can be resumed
// after a kill and split into shards for several machines.
#include "arguments.h"
#include "atomic_file.h"
#include "batch_manifest.h"
#include "batch_report.h"
#include "caption_template.h"
#include "earlier_run.h"
#include "explain_files.h"
#include "failure_log_tail.h"
#include "batch_worker.h"
#include "cpu_affinity.h"
#include "cpu_budget.h"
#include "inspect_photograph.h"
#include "json.h"
#include "library.h"
#include "output_folder.h"
#include "output_names.h"
#include "photo_list.h"
#include "photograph_row.h"
#include "progress.h"
#include "shard.h"
#include "subcommands.h"
#include "summary_writer.h"
#include "usage_error.h"
#include "worker_messages.h"
#include "worker_pool.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <limits>
#include <optional>
#include <system_error>

namespace inspect {

namespace {

namespace fs = std::filesystem;

// The photographs in command-line order: arguments and the lines of each list
// where the list was named among them.
std::vector<std::string> gatherInputs(const std::vector<std::string>& arguments,
                                      const std::vector<PlacedValue>& lists) {
    std::vector<std::string> inputs;
    std::size_t taken = 0;
    for (const PlacedValue& list : lists) {
        inputs.insert(inputs.end(), arguments.begin() + taken, arguments.begin() + list.after);
        taken = list.after;
        const std::vector<std::string> listed = readPhotoList(list.value);
        inputs.insert(inputs.end(), listed.begin(), listed.end());
    }
    inputs.insert(inputs.end(), arguments.begin() + taken, arguments.end());
    return inputs;
}

// The settings an output depends on, as the manifest records them.
BatchManifest manifestOf(const std::vector<std::string>& inputs, const Shard& shard, const BatchSettings& settings,
                         const std::string& caption1, const std::string& caption2) {
    BatchManifest manifest;
    manifest.photos = inputs.size();
    manifest.inputs = inputsFingerprint(inputs);
    manifest.settings = {{"crop-x", std::to_string(settings.cropX)},
                         {"crop-y", std::to_string(settings.cropY)},
                         {"save-frame", settings.saveFrame ? "yes" : "no"},
                         {"caption1", jsonString(caption1)},
                         {"caption2", jsonString(caption2)}};
    manifest.shard = shard;
    return manifest;
}

// Refuses to overwrite an earlier summary unless asked to resume it or start
// again, and refuses to resume another batch.
void checkEarlierRun(const EarlierRun& earlier, const BatchManifest& ours, bool resume, bool force) {
    const std::string& found = earlier.summary ? earlier.summaryPath : earlier.partialPath;
    if ((earlier.summary || earlier.partial) && !resume && !force) {
        throw UsageError(found + " is there from an earlier run: --resume finishes that batch, --force starts it again");
    }
    if (resume && earlier.manifest) {
        const std::string difference = manifestDifference(ours, earlier.manifestRead);
        if (!difference.empty()) {
            throw UsageError("--resume: " + earlier.manifestPath + " is of another batch (it differs in " +
                             differenceText(difference) + "); --force starts again");
        }
    }
}

// The threads each worker's OpenCV takes, and the batch's first line on
// stderr saying so and why.
unsigned threadBudget(std::int32_t& jobs, std::int32_t threads) {
    const CpuCount cpus = usableCpus(platform::affinityCpus(), cgroupCpuQuota("/"));
    if (jobs == 0) jobs = static_cast<std::int32_t>(cpus.cpus);
    const unsigned each = threads > 0 ? static_cast<unsigned>(threads)
                                      : threadsPerJob(cpus.cpus, static_cast<unsigned>(jobs));
    const std::string from = threads > 0 ? std::string("as --threads says")
                                         : std::to_string(cpus.cpus) + " usable CPUs over " + std::to_string(jobs) +
                                               " workers; the CPUs from " + cpus.source;
    std::fprintf(stderr, "%s: batch budget: %d worker process%s, %u OpenCV thread%s each (%s)\n", programName,
                 jobs, jobs == 1 ? "" : "es", each, each == 1 ? "" : "s", from.c_str());
    return each;
}

}  // namespace

int runBatch(const std::vector<std::string>& args) {
    BatchSettings settings;
    std::int32_t jobs = 0;
    const std::int32_t threadsNotGiven = std::numeric_limits<std::int32_t>::min();
    std::int32_t threads = threadsNotGiven;
    const double noLimit = std::numeric_limits<double>::lowest();
    double timeLimit = noLimit;
    std::vector<PlacedValue> lists;
    std::string caption1 = "{index}", caption2 = "{name}", shardText;
    bool resume = false, force = false;
    const Command command{
        "batch",
        {"PHOTO"},
        true,
        "Runs findcircles and score on every photograph in worker processes and writes\n"
        "DIR/summary.csv in input order: photo, findcircles_status, radius, score_status,\n"
        "score, written (the files written into DIR, separated by ';'), findcircles_reason,\n"
        "score_reason (ok, unreadable, margins-outside, no-circle, retry-no-circle,\n"
        "retry-rejected, square-outside, size-invalid, write-failed, crashed,\n"
        "time-limit). The photographs are\n"
        "the PHOTO arguments and the lines of each --list, in command-line order. The\n"
        "outputs of photograph number I are DIR/I-STEM-closeup.png, -frame.png and\n"
        "-score.png; the close-up has half size 500 and the captions of --caption1 and\n"
        "--caption2, the score caption is I.\n"
        "\n"
        "Caption templates: {name} the file name, {stem} the name without its extension,\n"
        "{index} the 1-based input position, {{ and }} braces.\n"
        "\n"
        "The summary is written as the work goes to DIR/summary.csv.partial and renamed\n"
        "to DIR/summary.csv at the end; DIR/summary.manifest records the inputs and the\n"
        "settings. After a kill, the same command with --resume does only the photographs\n"
        "without a row or with files missing. --shard K/N takes the photographs whose\n"
        "input position modulo N is K and writes summary-K-of-N.csv; 'quenlar-inspect\n"
        "merge' puts the shards together.\n"
        "\n"
        "Each photograph is decoded and searched once for both calls; --via-exports calls\n"
        "the two exports instead, one after the other, with the same records and files.\n"
        "\n"
        "A photograph whose worker dies on it (a fault, an abort, no memory) is a row\n"
        "failed for both calls with the reason crashed and leaves no file; one past\n"
        "--time-limit has its worker ended and the reason time-limit. A drawn 1600 x 1400\n"
        "photograph takes about half a second, one with heavy noise (sample --noise 60)\n"
        "over a minute: --time-limit 30 leaves room for slow sound photographs and ends\n"
        "the pathological ones. Without --threads each worker's OpenCV takes the usable\n"
        "CPUs (the affinity, and a cgroup's CPU quota) over --jobs; the first line on\n"
        "stderr says the budget and where it came from.",
        {{"--out", "DIR", &settings.outDir, true, "folder of the outputs and the summary, made if missing"},
         {"--list", "FILE", &lists, false, "photographs, one path per line ('-' standard input)"},
         {"--jobs", "N", &jobs, false, "number of worker processes, 0 for one per usable CPU"},
         {"--threads", "T", &threads, false,
          "OpenCV threads of each worker (default: the usable CPUs over the workers, at least 1)"},
         {"--time-limit", "SECONDS", &timeLimit, false,
          "wall-clock time a photograph may take before its worker is ended (default: none)"},
         {"--caption1", "TEMPLATE", &caption1, false, "first caption of every close-up"},
         {"--caption2", "TEMPLATE", &caption2, false, "second caption of every close-up"},
         {"--save-frame", nullptr, &settings.saveFrame, false, "findcircles saves the frame on success too"},
         {"--crop-x", "N", &settings.cropX, false, "columns cut off at the left of every photograph"},
         {"--crop-y", "N", &settings.cropY, false, "rows cut off at the top of every photograph"},
         {"--shard", "K/N", &shardText, false, "do shard K of N (0 <= K < N)"},
         {"--resume", nullptr, &resume, false, "finish the batch an earlier run began in DIR"},
         {"--force", nullptr, &force, false, "start again over an earlier run's summary in DIR"},
         {"--via-exports", nullptr, &settings.viaExports, false,
          "both exports bound by name, one after the other, not one decode per photograph"}},
        "Shows progress on stderr and prints {\"photos\": N, \"succeeded\": S, \"failed\": F,\n"
        "\"summary\": CSV, \"report\": HTML}, where a photograph succeeded when both jobs gave\n"
        "status 1. A photograph that cannot be read is a row with both statuses -1. Exits 0\n"
        "when none failed, 1 when some did or the summary cannot be written, 2 on a usage\n"
        "error (also: a list that cannot be read, a folder that cannot be made, an earlier\n"
        "summary in DIR without --resume or --force).",
        true};
    std::vector<std::string> arguments;
    if (!parseArguments(command, args, arguments)) return 0;
    requireAtLeast("--jobs", jobs, 0);
    if (threads != threadsNotGiven && threads < 1) {
        throw UsageError("--threads: expected a positive number of threads, got " + std::to_string(threads));
    }
    if (timeLimit != noLimit && !(timeLimit > 0)) {
        throw UsageError("--time-limit: expected a positive number of seconds, got " + formatReal(timeLimit));
    }
    if (arguments.empty() && lists.empty()) {
        throw UsageError("missing argument PHOTO or --list FILE (see '" + std::string(programName) +
                         " batch --help')");
    }
    if (resume && force) throw UsageError("--resume and --force exclude each other");
    const CaptionTemplate template1 = parseCaptionTemplate("--caption1", caption1);
    const CaptionTemplate template2 = parseCaptionTemplate("--caption2", caption2);
    const Shard shard = shardText.empty() ? Shard{} : parseShard(shardText);
    const std::vector<std::string> inputs = gatherInputs(arguments, lists);
    // A library that cannot be loaded is a usage error before any work.
    if (settings.viaExports) library();
    const std::string& outDir = settings.outDir;

    ShardPhotos mine;
    mine.totalPhotos = inputs.size();
    for (std::size_t n = 0; n < shard.size(inputs.size()); ++n) {
        mine.indices.push_back(shard.position(n));
        mine.photos.push_back(inputs[shard.position(n)]);
    }
    const BatchManifest manifest = manifestOf(inputs, shard, settings, caption1, caption2);
    const EarlierRun earlier = findEarlierRun(outDir, shard);
    checkEarlierRun(earlier, manifest, resume, force);
    if (shard.sharded && !force) checkSiblingShards(outDir, manifest);
    std::vector<std::optional<SummaryRow>> kept(mine.photos.size());
    if (resume) kept = keptRows(earlier, outDir, mine);

    // From here on the batch writes.
    makeOutputFolder(outDir);
    if (force) {
        std::error_code ignored;
        fs::remove(earlier.summaryPath, ignored);
        fs::remove(earlier.partialPath, ignored);
    }
    std::string problem;
    if (!writeFileAtomically(earlier.manifestPath, manifestText(manifest), Flush::toDisk, problem)) {
        throw UsageError("cannot write into the folder " + outDir + ": " + problem);
    }
    const FailureLogMark logMark = markFailureLog();

    std::vector<std::size_t> todo;  // shard positions, in input order
    std::size_t keptFailures = 0;
    for (std::size_t p = 0; p < kept.size(); ++p) {
        if (!kept[p]) {
            todo.push_back(p);
        } else if (!kept[p]->succeeded()) {
            ++keptFailures;
        }
    }
    std::vector<std::string> redoneOutputs;
    for (const std::size_t p : todo) {
        const OutputNames names = outputNames(inputs[mine.indices[p]], mine.indices[p], inputs.size());
        for (const std::string* name : names.all()) redoneOutputs.push_back(*name);
    }
    removeKilledWrites(outDir, redoneOutputs);
    SummaryWriter summary(earlier.summaryPath, std::move(kept));
    if (!summary.start(problem)) throw UsageError(problem);

    WorkerSetup setup;
    const unsigned workerThreads = threadBudget(jobs, threads);
    setup.workers = static_cast<std::size_t>(jobs);
    setup.arguments = batchWorkerArguments(settings, inputs.size(), workerThreads);
    // The library's own OpenCV (the natives', the DLL's) takes its threads from here.
    setup.environment = {"OPENCV_FOR_THREADS_NUM=" + std::to_string(workerThreads)};
    if (timeLimit != noLimit) setup.timeLimit = timeLimit;
    // This process's own OpenCV only makes the report's missing thumbnails, on
    // --jobs threads of its own.
    cv::setNumThreads(1);

    Progress progress(mine.photos.size(), mine.photos.size() - todo.size(), keptFailures);
    const PoolOutcome pool = runInWorkers(
        todo.size(), setup,
        [&](std::size_t t) {
            const std::size_t index = mine.indices[todo[t]];
            const std::string& photo = inputs[index];
            return jobMessage({index, photo, expandCaption(template1, photo, index),
                               expandCaption(template2, photo, index)});
        },
        [&](std::size_t t, TaskEnd end, const std::vector<std::string>& reply) {
            const std::size_t p = todo[t], index = mine.indices[p];
            const std::string& photo = inputs[index];
            SummaryRow row = lostRow(photo, index, end == TaskEnd::timeLimit ? Reason::timeLimit : Reason::crashed);
            if (end != TaskEnd::done || !rowFromMessage(reply, row)) {
                row = lostRow(photo, index, end == TaskEnd::timeLimit ? Reason::timeLimit : Reason::crashed);
                removePhotographFiles(outDir, outputNames(photo, index, inputs.size()));
            }
            const bool failed = !row.succeeded();
            summary.add(p, std::move(row));
            progress.finishedOne(failed);
        });
    progress.stop();
    if (!pool.complete) {
        std::fprintf(stderr, "%s: batch: cannot start a worker process (%s); the rows done are in %s, --resume finishes the batch\n",
                     programName, pool.problem.c_str(), summary.partialPath().c_str());
        return 1;
    }

    if (!summary.finish(problem)) {
        std::fprintf(stderr, "%s: batch: %s\n", programName, problem.c_str());
        return 1;
    }
    const std::vector<SummaryRow> rows = summary.rows();
    const std::string report =
        writeBatchReport(rows, inputs.size(), outDir, reportFileName(shard), failureLogLinesSince(logMark),
                         static_cast<unsigned>(jobs));
    const std::size_t failed = failures(rows);
    std::string totals = "batch: done: " + std::to_string(rows.size()) + " photographs" +
                         (shard.sharded ? " (shard " + shard.text() + ")" : std::string()) + ", " +
                         std::to_string(rows.size() - failed) + " succeeded, " + std::to_string(failed) +
                         " failed in " + std::to_string(std::lround(progress.seconds())) + "s; summary " +
                         earlier.summaryPath;
    if (!report.empty()) totals += "; report " + report;
    std::fprintf(stderr, "%s\n", totals.c_str());
    printLine(batchResultJson(rows.size(), failed, earlier.summaryPath, report));
    return failed == 0 ? 0 : 1;
}

}  // namespace inspect
