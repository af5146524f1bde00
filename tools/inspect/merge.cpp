// quenlar-inspect merge: puts the shards of a batch together into the summary.csv
// (and the folder) that one unsharded run would have written.
#include "arguments.h"
#include "atomic_file.h"
#include "batch_manifest.h"
#include "batch_report.h"
#include "explain_files.h"
#include "json.h"
#include "output_folder.h"
#include "output_names.h"
#include "run_lock.h"
#include "shard.h"
#include "shard_scan.h"
#include "subcommands.h"
#include "summary_csv.h"
#include "usage_error.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <system_error>

namespace inspect {

namespace fs = std::filesystem;

// The exit status of a merge that finds a summary it reads or writes being
// written by a run, as batch's.
constexpr int lockHeldStatus = 3;

using Locks = std::vector<std::unique_ptr<RunLock>>;

// Takes `path`'s lock, or says who holds it.
bool takeLock(const std::string& path, LockKind kind, bool create, double waitSeconds, Locks& locks) {
    auto lock = std::make_unique<RunLock>();
    if (!takeSummaryLock(*lock, "merge", path, kind, create, waitSeconds)) return false;
    locks.push_back(std::move(lock));
    return true;
}

// Shared locks on the lock files of the shard summaries in `folders`, so that
// no run of a shard writes while merge reads it; a shard without one has no
// run under way.
bool lockShardSummaries(const std::vector<std::string>& folders, double waitSeconds, Locks& locks) {
    static const std::regex name(R"(summary-[0-9]+-of-[0-9]+\.lock)");
    for (const std::string& folder : folders) {
        std::error_code error;
        std::vector<std::string> found;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            const std::string file = it->path().filename().string();
            if (std::regex_match(file, name)) found.push_back(file);
        }
        std::sort(found.begin(), found.end());
        for (const std::string& file : found) {
            if (!takeLock(inFolder(folder, file), LockKind::shared, false, waitSeconds, locks)) return false;
        }
    }
    return true;
}

int runMerge(const std::vector<std::string>& args) {
    bool force = false;
    double waitLock = 0;
    const Command command{"merge",
                          {"OUTDIR", "SHARDDIR"},
                          LastPositional::oneOrMore,
                          "Puts together the shards of one batch (the summary-K-of-N.csv files and their\n"
                          "outputs in the SHARDDIRs) into OUTDIR/summary.csv, the summary an unsharded run\n"
                          "would have written, and copies the outputs into OUTDIR. Checks that the shards\n"
                          "belong together: the same N, the same photographs and settings, every shard there\n"
                          "once and finished, every file its rows list present.",
                          {{"--force", nullptr, &force, false, "replace an OUTDIR/summary.csv that differs"},
                           {"--wait-lock", "SECONDS", &waitLock, false,
                            "wait this long for runs writing these summaries to end (default: 0)"}},
                          "Prints {\"photos\": N, \"succeeded\": S, \"failed\": F, \"summary\": CSV, \"report\":\n"
                          "HTML}. Exits 0 when no photograph failed, 1 when some did, 2 when the shards do not\n"
                          "make one batch (one line naming what is missing or what differs) or on a usage error,\n"
                          "3 when a run of a shard (or a batch into OUTDIR) holds its summary's lock; nothing\n"
                          "is written then.",
                          {{"day/ shard-0/ shard-1/ shard-2/",
                            "the three shards of 'batch --shard K/3' into day/summary.csv and day/report.html"},
                           {"--force day/ shard-*/", "the same over a day/summary.csv an earlier merge left"}}};
    std::vector<std::string> positionals;
    if (!parseArguments(command, args, positionals)) return 0;
    const std::string outDir = positionals[0];
    const std::vector<std::string> folders(positionals.begin() + 1, positionals.end());
    requireLockWait(waitLock);

    Locks locks;
    if (!lockShardSummaries(folders, waitLock, locks)) return lockHeldStatus;
    const ShardedBatch batch = readShards(folders);
    const std::vector<SummaryRow>& rows = batch.rows;
    const std::vector<std::string>& sourceFolder = batch.sourceFolder;
    const std::size_t total = rows.size();
    const std::string text = summaryText(rows);
    const std::string summaryPath = inFolder(outDir, "summary.csv");
    bool present = false;
    const std::string before = readWholeFile(summaryPath, &present);
    // A merge before the reason columns left the same rows without them: not a
    // summary that differs.
    if (present && before != text && before != summaryText(rows, false) && !force) {
        throw UsageError(summaryPath + " is there and differs: --force replaces it");
    }

    // Everything checked: write, holding the lock of OUTDIR's summary.
    makeOutputFolder(outDir);
    if (!takeLock(inFolder(outDir, lockFileName(Shard{})), LockKind::exclusive, true, waitLock, locks)) {
        return lockHeldStatus;
    }
    for (std::size_t i = 0; i < total; ++i) {
        if (sameFolder(sourceFolder[i], outDir)) continue;
        for (const std::string& file : rows[i].written) {
            std::error_code error;
            fs::copy_file(inFolder(sourceFolder[i], file), inFolder(outDir, file), fs::copy_options::overwrite_existing,
                          error);
            if (error) {
                throw std::runtime_error("cannot copy " + inFolder(sourceFolder[i], file) + " into " + outDir + ": " +
                                         error.message());
            }
        }
        // A failed photograph's explain files were made from the photograph by its
        // shard; the report cannot make them again from the outputs.
        if (!rows[i].succeeded()) {
            copyExplainFiles(sourceFolder[i], outDir, outputNames(rows[i].photo, rows[i].index, total));
        }
    }
    const BatchManifest& merged = batch.manifest;
    std::string problem;
    if (!writeFileAtomically(inFolder(outDir, manifestFileName(merged.shard)), manifestText(merged), Flush::toDisk,
                             problem) ||
        !writeFileAtomically(summaryPath, text, Flush::toDisk, problem)) {
        throw std::runtime_error(problem);
    }
    const std::string report = writeBatchReport(rows, total, outDir, reportFileName(merged.shard), {});
    const std::size_t failed = failures(rows);
    printLine(batchResultJson(total, failed, summaryPath, report));
    return failed == 0 ? 0 : 1;
}

}  // namespace inspect
