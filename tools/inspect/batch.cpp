// quenlar-inspect batch: findcircles and score on many photographs in worker
// processes; the summary written as the work goes, a batch that can be resumed
// after a kill and split into shards for several machines.
#include "arguments.h"
#include "atomic_file.h"
#include "batch_manifest.h"
#include "batch_report.h"
#include "batch_worker.h"
#include "caption_template.h"
#include "cpu_affinity.h"
#include "cpu_budget.h"
#include "earlier_run.h"
#include "failure_log_tail.h"
#include "file_problem_lines.h"
#include "inspect_photograph.h"
#include "json.h"
#include "library.h"
#include "explain_names.h"
#include "output_folder.h"
#include "output_names.h"
#include "photo_list.h"
#include "photograph_row.h"
#include "progress.h"
#include "reason_words.h"
#include "run_lock.h"
#include "run_files.h"
#include "shard.h"
#include "subcommands.h"
#include "summary_writer.h"
#include "thumbnails.h"
#include "usage_error.h"
#include "worker_messages.h"
#include "worker_pool.h"
#include "run_signals.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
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
        if (listed.empty()) {
            std::fprintf(stderr, "%s: batch: %s holds no photograph\n", programName,
                         list.value == "-" ? "standard input" : ("the list " + list.value).c_str());
        }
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

// What the batch does with a summary an earlier run left in the folder.
enum class OverEarlierRun {
    refuse,      // neither --resume nor --force: an earlier summary stops the batch
    resume,      // --resume: keep its whole rows, do the rest
    startAgain,  // --force: remove it and do every photograph
};

// Refuses to overwrite an earlier summary unless asked to resume it or start
// again, and refuses to resume another batch.
void checkEarlierRun(const EarlierRun& earlier, const BatchManifest& ours, OverEarlierRun over) {
    const std::string& found = earlier.summary ? earlier.files.summary : earlier.files.partial;
    if ((earlier.summary || earlier.partial) && over == OverEarlierRun::refuse) {
        throw UsageError(found +
                         " is there from an earlier run: --resume finishes that batch, --force starts it again");
    }
    if (over == OverEarlierRun::resume && earlier.manifest) {
        const std::string difference = manifestDifference(ours, earlier.manifestRead);
        if (!difference.empty()) {
            throw UsageError("--resume: " + earlier.files.manifest + " is of another batch (it differs in " +
                             differenceText(difference) + "); --force starts again");
        }
    }
}

// What the command line asks of the batch, as the option table fills it.
struct BatchOptions {
    BatchSettings settings;
    std::int32_t jobs = 0;
    // Not given: values no one can give.
    static constexpr std::int32_t threadsNotGiven = std::numeric_limits<std::int32_t>::min();
    static constexpr double noTimeLimit = std::numeric_limits<double>::lowest();
    std::int32_t threads = threadsNotGiven;
    double timeLimit = noTimeLimit;
    std::vector<PlacedValue> lists;
    std::string caption1 = "{index}", caption2 = "{name}", shardText, redo;
    double waitLock = 0;
    bool resume = false, force = false;
};

Command batchCommand(BatchOptions& options) {
    BatchSettings& settings = options.settings;
    return Command{
        "batch",
        {"PHOTO"},
        LastPositional::anyNumber,
        "Runs findcircles and score on every photograph in worker processes. The\n"
        "photographs are the PHOTO arguments and the lines of each --list, in command-line\n"
        "order. DIR/summary.csv gets a row for each, in that order: photo,\n"
        "findcircles_status, radius, score_status, score, written (the files written into\n"
        "DIR, separated by ';'), findcircles_reason and score_reason (ok, unreadable,\n"
        "margins-outside, no-circle, retry-no-circle, retry-rejected, square-outside,\n"
        "size-invalid, write-failed, crashed, time-limit); DIR/report.html shows every row,\n"
        "failures first, with what to do.\n"
        "\n"
        "Photograph number I writes DIR/I-STEM-closeup.png (half size 500, captioned with\n"
        "--caption1 and --caption2), -frame.png and -score.png (captioned I). Caption\n"
        "templates: {name} the file name, {stem} the name without its extension, {index}\n"
        "the 1-based input position, {{ and }} braces; a default caption too wide for the\n"
        "close-up is shortened in the middle.\n"
        "\n"
        "The summary grows as DIR/summary.csv.partial; after a kill, --resume does only the\n"
        "photographs without a row, with a file missing or write-failed, and --redo\n"
        "CODE,... also those of these reasons. One run at a time writes a summary (it\n"
        "holds DIR/summary.lock): a second run changes nothing and exits 3, or waits with\n"
        "--wait-lock. A photograph whose worker dies on it is the reason crashed; one past\n"
        "--time-limit, time-limit (a drawn photograph takes about half a second, a\n"
        "pathological one minutes). Each worker's OpenCV takes the usable CPUs over --jobs\n"
        "unless --threads says otherwise. docs/batch.md (installed under\n"
        "share/doc/quenlar/docs/) tells every reason with its remedy, shards and workers.",
        {{"--out", "DIR", &settings.outDir, true, "folder of the outputs and the summary, made if missing"},
         {"--list", "FILE", &options.lists, false, "photographs, one path per line ('-' standard input)"},
         {"--jobs", "N", &options.jobs, false, "number of worker processes, 0 for one per usable CPU"},
         {"--threads", "T", &options.threads, false,
          "OpenCV threads of each worker, at most 1024 (default: the usable CPUs over the workers, at least 1)"},
         {"--time-limit", "SECONDS", &options.timeLimit, false,
          "time a photograph may take while the batch runs, at most 86400, before its worker is ended "
          "(default: none)"},
         {"--caption1", "TEMPLATE", &options.caption1, false, "first caption of every close-up"},
         {"--caption2", "TEMPLATE", &options.caption2, false, "second caption of every close-up"},
         {"--save-frame", nullptr, &settings.saveFrame, false, "findcircles saves the frame on success too"},
         {"--crop-x", "N", &settings.cropX, false, "columns cut off at the left of every photograph"},
         {"--crop-y", "N", &settings.cropY, false, "rows cut off at the top of every photograph"},
         {"--shard", "K/N", &options.shardText, false,
          "do the photographs whose position modulo N is K (0 <= K < N) into summary-K-of-N.csv; merge puts the shards together"},
         {"--resume", nullptr, &options.resume, false, "finish the batch an earlier run began in DIR"},
         {"--redo", "CODE[,CODE...]", &options.redo, false,
          "--resume, and redo the rows of these reasons (time-limit,crashed)"},
         {"--wait-lock", "SECONDS", &options.waitLock, false,
          "wait this long for another run of this summary to end (default: 0)"},
         {"--force", nullptr, &options.force, false, "start again over an earlier run's summary in DIR"},
         {"--via-exports", nullptr, &settings.viaExports, false,
          "both exports bound by name, one after the other, not one decode per photograph"}},
        "Shows progress on stderr and prints {\"photos\": N, \"succeeded\": S, \"failed\": F,\n"
        "\"summary\": CSV, \"report\": HTML}, where a photograph succeeded when both jobs gave\n"
        "status 1. A photograph that cannot be read is a row with both statuses -1. Exits 0\n"
        "when none failed, 1 when some did or the summary cannot be written (the batch\n"
        "stops at the first failed write), 2 on a usage error (also: a list that cannot\n"
        "be read, a folder that cannot be made, an earlier summary in DIR without\n"
        "--resume or --force), 3 when another run holds the summary's lock.",
        {{"--out day/ *.jpg", "every JPEG of the folder; day/summary.csv and day/report.html"},
         {"--out day/ --list photos.txt --jobs 8 --time-limit 30",
          "the photographs listed, one a line, on 8 workers; any past 30 s is ended as time-limit"},
         {"--out day/ --list photos.txt --resume", "after a kill: only the photographs without a row"},
         {"--out day/ --list photos.txt --redo crashed,time-limit",
          "after a kill or a fix: the rows crashed or past their time done again too"},
         {"--out day/ --caption2 '{stem}' *.png", "close-ups captioned with the file name without its extension"},
         {"--out shard-0/ --list photos.txt --shard 0/3",
          "the first of three shards, one per machine; 'merge day/ shard-*/' puts them together"}}};
}

// The batch as checked: its photographs, the shard's share of them, the caption
// templates, the workers and their thread budget, and what to do over an
// earlier run.
struct BatchPlan {
    std::vector<std::string> inputs;  // the whole batch, in input order
    Shard shard;
    ShardPhotos mine;
    CaptionTemplate caption1, caption2;
    std::size_t workers = 1;
    unsigned threads = 1;      // of each worker's OpenCV
    std::string budgetSource;  // where the budget came from, in words
    std::optional<double> timeLimit;
    OverEarlierRun over = OverEarlierRun::refuse;
    RedoneRows redone;  // what a resumed batch does again
};

// The workers and the threads each one's OpenCV takes: --threads, or the usable
// CPUs (affinity, cgroup quota) over the workers; never more workers than
// photographs to do (one when there are none, which then starts none).
void planBudget(const BatchOptions& options, std::size_t photographs, BatchPlan& plan) {
    const CpuCount cpus = usableCpus(platform::affinityCpus(), cgroupCpuQuota("/"));
    plan.workers = options.jobs == 0 ? cpus.cpus : static_cast<std::size_t>(options.jobs);
    plan.workers = std::max<std::size_t>(1, std::min(plan.workers, photographs));
    const unsigned workers = static_cast<unsigned>(plan.workers);
    if (options.threads != BatchOptions::threadsNotGiven) {
        plan.threads = static_cast<unsigned>(options.threads);
        plan.budgetSource = "as --threads says";
    } else {
        plan.threads = threadsPerJob(cpus.cpus, workers);
        plan.budgetSource = std::to_string(cpus.cpus) + " usable CPUs over " + std::to_string(workers) +
                            (workers == 1 ? " worker" : " workers") + "; the CPUs from " + cpus.source;
    }
}

// The default captions are shortened to fit the close-up; the operator's own
// stay as written.
void fitDefaultCaptions(const BatchOptions& options, BatchPlan& plan) {
    const BatchOptions defaults;
    if (options.caption1 == defaults.caption1) plan.caption1.room = firstCaptionRoom;
    if (options.caption2 == defaults.caption2) plan.caption2.room = secondCaptionRoom;
}

// Every reason code, as the usage error of --redo lists them.
std::string reasonCodeList() {
    std::size_t count = 0;
    const ReasonWords* all = allReasonWords(count);
    std::string list;
    for (std::size_t i = 0; i < count; ++i) list += (i ? ", " : "") + std::string(all[i].code);
    return list;
}

// What --resume does again: write-failed rows and rows short of an output
// always, and the reasons --redo names.
RedoneRows redoneRows(const BatchOptions& options) {
    RedoneRows redone;
    redone.saveFrame = options.settings.saveFrame;
    std::size_t start = 0;
    while (!options.redo.empty() && start <= options.redo.size()) {
        std::size_t end = options.redo.find(',', start);
        if (end == std::string::npos) end = options.redo.size();
        const std::string code = options.redo.substr(start, end - start);
        Reason reason{};
        if (!reasonFromCode(code, reason)) {
            throw UsageError("--redo: '" + code + "' is not a reason code (" + reasonCodeList() + ")");
        }
        redone.reasons.push_back(reason);
        start = end + 1;
    }
    return redone;
}

// The most OpenCV threads a worker may be given: more than any machine's CPUs
// today, and far below where OpenCV's thread pool fails to start its threads.
constexpr std::int32_t maxThreads = 1024;

// --threads and --time-limit within their bounds; throws UsageError otherwise.
void checkWorkerBounds(const BatchOptions& options) {
    if (options.threads != BatchOptions::threadsNotGiven && options.threads < 1) {
        throw UsageError("--threads: expected a positive number of threads, got " + std::to_string(options.threads));
    }
    if (options.threads != BatchOptions::threadsNotGiven && options.threads > maxThreads) {
        throw UsageError("--threads: at most " + std::to_string(maxThreads) + " threads per worker, got " +
                         std::to_string(options.threads));
    }
    if (options.timeLimit != BatchOptions::noTimeLimit && !(options.timeLimit > 0)) {
        throw UsageError("--time-limit: expected a positive number of seconds, got " + formatReal(options.timeLimit));
    }
    if (options.timeLimit != BatchOptions::noTimeLimit && options.timeLimit > maxTimeLimit) {
        throw UsageError("--time-limit: at most " + std::to_string(std::lround(maxTimeLimit)) +
                         " seconds (a day), got " + formatReal(options.timeLimit));
    }
}

// Checks the options and reads the lists; throws UsageError on what it cannot take.
BatchPlan planBatch(const BatchOptions& options, const std::vector<std::string>& arguments) {
    requireAtLeast("--jobs", options.jobs, 0);
    checkWorkerBounds(options);
    if (arguments.empty() && options.lists.empty()) {
        throw UsageError("missing argument PHOTO or --list FILE (see '" + std::string(programName) + " batch --help')");
    }
    if (options.resume && options.force) throw UsageError("--resume and --force exclude each other");
    if (!options.redo.empty() && options.force) throw UsageError("--redo and --force exclude each other");
    requireLockWait(options.waitLock);
    BatchPlan plan;
    plan.over = options.resume || !options.redo.empty() ? OverEarlierRun::resume
                : options.force                         ? OverEarlierRun::startAgain
                                                        : OverEarlierRun::refuse;
    plan.redone = redoneRows(options);
    plan.caption1 = parseCaptionTemplate("--caption1", options.caption1);
    plan.caption2 = parseCaptionTemplate("--caption2", options.caption2);
    fitDefaultCaptions(options, plan);
    plan.shard = options.shardText.empty() ? Shard{} : parseShard(options.shardText);
    plan.inputs = gatherInputs(arguments, options.lists);
    if (options.timeLimit != BatchOptions::noTimeLimit) plan.timeLimit = options.timeLimit;
    plan.mine.totalPhotos = plan.inputs.size();
    for (std::size_t n = 0; n < plan.shard.size(plan.inputs.size()); ++n) {
        plan.mine.indices.push_back(plan.shard.position(n));
        plan.mine.photos.push_back(plan.inputs[plan.shard.position(n)]);
    }
    return plan;
}

// The rows this run keeps of an earlier one, one entry per photograph of the
// shard (empty where it is to be done), after refusing an earlier run it may
// not take over.
std::vector<std::optional<SummaryRow>> rowsKeptFrom(const EarlierRun& earlier, const BatchManifest& manifest,
                                                    const BatchPlan& plan, const std::string& outDir) {
    checkEarlierRun(earlier, manifest, plan.over);
    if (plan.shard.sharded && plan.over != OverEarlierRun::startAgain) checkSiblingShards(outDir, manifest);
    if (plan.over != OverEarlierRun::resume) return std::vector<std::optional<SummaryRow>>(plan.mine.photos.size());
    return keptRows(earlier, outDir, plan.mine, plan.redone);
}

// The first writes: the earlier summaries gone when starting again, and this
// run's manifest.
void prepareFolder(const std::string& outDir, const RunFiles& files, const BatchManifest& manifest,
                   OverEarlierRun over) {
    if (over == OverEarlierRun::startAgain) {
        std::error_code ignored;
        fs::remove(files.summary, ignored);
        fs::remove(files.partial, ignored);
    }
    std::string problem;
    if (!writeFileAtomically(files.manifest, manifestText(manifest), Flush::toDisk, problem)) {
        throw UsageError("cannot write into the folder " + outDir + ": " + problem);
    }
}

// The shard positions of the photographs to do, in input order.
std::vector<std::size_t> photographsToDo(const std::vector<std::optional<SummaryRow>>& kept) {
    std::vector<std::size_t> todo;
    for (std::size_t p = 0; p < kept.size(); ++p) {
        if (!kept[p]) todo.push_back(p);
    }
    return todo;
}

std::size_t keptFailures(const std::vector<std::optional<SummaryRow>>& kept) {
    return static_cast<std::size_t>(
        std::count_if(kept.begin(), kept.end(), [](const auto& row) { return row && !row->succeeded(); }));
}

// Removes what writes of the photographs to do left when an earlier run was
// killed while writing them: the library's hidden temporary files of their
// outputs, and of their explain pictures under thumbs/, which the library's
// writer makes too.
void removeKilledWritesOf(const std::vector<std::size_t>& todo, const BatchPlan& plan, const std::string& outDir) {
    std::vector<std::string> redoneOutputs, redoneExplainPictures;
    for (const std::size_t p : todo) {
        const OutputNames names = outputNames(plan.mine.photos[p], plan.mine.indices[p], plan.inputs.size());
        for (const std::string* name : names.all()) redoneOutputs.push_back(*name);
        redoneExplainPictures.push_back(std::filesystem::path(explainPictureName(names)).filename().string());
    }
    removeKilledWrites(outDir, redoneOutputs);
    removeKilledWrites(inFolder(outDir, thumbnailFolder), redoneExplainPictures);
}

// The one line of a batch whose workers could not go on; the rows done stay
// in the partial summary.
void sayWhyWorkersStopped(const PoolOutcome& pool, const SummaryWriter& summary) {
    if (pool.end != PoolEnd::cannotStart && pool.end != PoolEnd::cannotWork) return;  // stopped: the caller says why
    const std::string why = pool.end == PoolEnd::cannotStart ? "cannot start a worker process (" + pool.problem + ")"
                                                             : "the workers cannot work: " + pool.problem;
    std::fprintf(stderr, "%s: batch: %s; the rows done are in %s, --resume finishes the batch\n", programName,
                 why.c_str(), summary.partialPath().c_str());
}

// A batch that a signal interrupted: its workers are ended and the finished
// rows in the partial summary; it says so and ends as the signal ends a
// process, so that the shell and schedulers see it.
[[noreturn]] void endInterrupted(const PoolOutcome& pool, const BatchPlan& plan, const SummaryWriter& summary) {
    std::fprintf(stderr,
                 "%s: batch: interrupted by %s: %zu of %zu photographs kept in %s; the same command with --resume "
                 "finishes the batch\n",
                 programName, run_signals::signalName(pool.signal), summary.rowsKept(), plan.mine.photos.size(),
                 summary.partialPath().c_str());
    std::fflush(nullptr);
    run_signals::endAs(pool.signal);
}

// The budget line on stderr: the workers this run starts and their threads.
void sayBudget(const BatchPlan& plan, std::size_t photographs) {
    if (photographs == 0) {
        std::fprintf(stderr, "%s: batch budget: no worker process (every photograph has its row)\n", programName);
        return;
    }
    const std::size_t workers = plan.workers;
    std::fprintf(stderr, "%s: batch budget: %zu worker process%s, %u OpenCV thread%s each (%s)\n", programName, workers,
                 workers == 1 ? "" : "es", plan.threads, plan.threads == 1 ? "" : "s", plan.budgetSource.c_str());
}

// Inspects the photographs to do in the worker processes, each row into the
// summary as it is done, with progress on stderr. A photograph whose worker
// was lost is a failed row, none of its files left. False, with the line said,
// when the workers could not go on, or a row could not be written into the
// summary, which ends them at once: the rows done are in the partial summary.
// Does not return when a signal interrupts the batch.
bool inspectPhotographs(const std::vector<std::size_t>& todo, const BatchPlan& plan, const BatchSettings& settings,
                        SummaryWriter& summary, Progress& progress) {
    sayBudget(plan, todo.size());
    if (todo.empty()) {
        progress.stop();
        return true;
    }
    WorkerSetup setup;
    setup.workers = plan.workers;
    setup.arguments = batchWorkerArguments(settings, plan.inputs.size(), plan.threads);
    // The library's own OpenCV (the natives', the DLL's) takes its threads from here.
    setup.environment = {"OPENCV_FOR_THREADS_NUM=" + std::to_string(plan.threads)};
    setup.timeLimit = plan.timeLimit;
    // This process's own OpenCV only makes the report's missing thumbnails, on
    // --jobs threads of its own.
    cv::setNumThreads(1);
    FileProblemLines fileProblems(settings.outDir, plan.inputs.size());
    bool summaryFailed = false;  // the first row that cannot be written ends the workers
    setup.stopAsked = [&] { return summaryFailed; };
    const PoolOutcome pool = runInWorkers(
        todo.size(), setup,
        [&](std::size_t t) {
            const std::size_t p = todo[t], index = plan.mine.indices[p];
            const std::string& photo = plan.mine.photos[p];
            progress.started(t, photo);
            return jobMessage(
                {index, photo, expandCaption(plan.caption1, photo, index), expandCaption(plan.caption2, photo, index)});
        },
        [&](std::size_t t, TaskEnd end, const std::vector<std::string>& reply) {
            const std::size_t p = todo[t], index = plan.mine.indices[p];
            const std::string& photo = plan.mine.photos[p];
            const Reason lost = end == TaskEnd::timeLimit ? Reason::timeLimit : Reason::crashed;
            SummaryRow row = lostRow(photo, index, lost);
            if (end != TaskEnd::done || !rowFromMessage(reply, row)) {
                row = lostRow(photo, index, lost);
                removePhotographFiles(settings.outDir, outputNames(photo, index, plan.inputs.size()));
            }
            const bool failed = !row.succeeded();
            fileProblems.photographDone(row, progress);
            if (!summary.add(p, std::move(row))) {
                summaryFailed = true;
                return;
            }
            progress.finishedOne(t, failed);
        });
    fileProblems.finish(progress);
    progress.stop();
    if (pool.end == PoolEnd::interrupted) endInterrupted(pool, plan, summary);
    if (summaryFailed) {
        std::fprintf(stderr,
                     "%s: batch: %s; the workers are ended, %zu of %zu rows are kept in %s: make room, then the same "
                     "command with --resume finishes the batch\n",
                     programName, summary.writeProblem().c_str(), summary.rowsKept(), summary.rowCount(),
                     summary.partialPath().c_str());
        return false;
    }
    if (pool.end != PoolEnd::complete) sayWhyWorkersStopped(pool, summary);
    return pool.end == PoolEnd::complete;
}

// The report, the totals on stderr and the result line; the exit status.
int finishBatch(const std::vector<SummaryRow>& rows, const BatchPlan& plan, const std::string& outDir,
                const RunFiles& files, const FailureLogMark& logMark, double seconds) {
    const std::string report = writeBatchReport(rows, plan.inputs.size(), outDir, reportFileName(plan.shard),
                                                failureLogLinesSince(logMark), static_cast<unsigned>(plan.workers));
    const std::size_t failed = failures(rows);
    std::string totals = "batch: done: " + photographCount(rows.size()) +
                         (plan.shard.sharded ? " (shard " + plan.shard.text() + ")" : std::string()) + ", " +
                         std::to_string(rows.size() - failed) + " succeeded, " + std::to_string(failed) +
                         " failed in " + std::to_string(std::lround(seconds)) + "s; summary " + files.summary;
    if (!report.empty()) totals += "; report " + report;
    std::fprintf(stderr, "%s\n", totals.c_str());
    printLine(batchResultJson(rows.size(), failed, files.summary, report));
    return failed == 0 ? 0 : 1;
}

// The exit status of a batch that finds another run of its summary under way.
constexpr int lockHeldStatus = 3;

}  // namespace

int runBatch(const std::vector<std::string>& args) {
    BatchOptions options;
    std::vector<std::string> arguments;
    if (!parseArguments(batchCommand(options), args, arguments)) return 0;
    // Standard output holds the result line alone, whatever OpenCV prints.
    keepResultLineApart();
    BatchPlan plan = planBatch(options, arguments);
    const BatchSettings& settings = options.settings;
    // A library that cannot be loaded is a usage error before any work.
    if (settings.viaExports) library();
    const std::string& outDir = settings.outDir;

    const BatchManifest manifest = manifestOf(plan.inputs, plan.shard, settings, options.caption1, options.caption2);
    const RunFiles files = runFiles(outDir, plan.shard);
    RunLock lock;
    makeOutputFolder(outDir);
    if (!takeSummaryLock(lock, "batch", files.lock, LockKind::exclusive, true, options.waitLock)) {
        return lockHeldStatus;
    }
    std::vector<std::optional<SummaryRow>> kept =
        rowsKeptFrom(findEarlierRun(outDir, plan.shard), manifest, plan, outDir);

    // From here on the batch writes.
    prepareFolder(outDir, files, manifest, plan.over);
    const FailureLogMark logMark = markFailureLog();
    const std::vector<std::size_t> todo = photographsToDo(kept);
    planBudget(options, todo.size(), plan);
    const std::size_t failedBefore = keptFailures(kept);
    removeKilledWritesOf(todo, plan, outDir);
    SummaryWriter summary(files.summary, std::move(kept));
    std::string problem;
    if (!summary.start(problem)) throw UsageError(problem);

    Progress progress(plan.mine.photos.size(), plan.mine.photos.size() - todo.size(), failedBefore, plan.workers);
    if (!inspectPhotographs(todo, plan, settings, summary, progress)) return 1;
    if (!summary.finish(problem)) {
        std::fprintf(stderr, "%s: batch: %s\n", programName, problem.c_str());
        return 1;
    }
    return finishBatch(summary.rows(), plan, outDir, files, logMark, progress.seconds());
}

}  // namespace inspect
