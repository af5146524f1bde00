// quenlar-inspect merge: puts the shards of a batch together into the summary.csv
// (and the folder) that one unsharded run would have written.
#include "arguments.h"
#include "atomic_file.h"
#include "batch_manifest.h"
#include "batch_report.h"
#include "json.h"
#include "number_from_text.h"
#include "output_folder.h"
#include "output_names.h"
#include "shard.h"
#include "subcommands.h"
#include "summary_csv.h"
#include "usage_error.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <system_error>

namespace inspect {

namespace {

namespace fs = std::filesystem;

struct FoundShard {
    std::string folder;
    Shard shard;
    std::string summaryPath;
    std::string manifestPath;
    BatchManifest manifest;
    std::vector<SummaryRow> rows;
};

bool sameFolder(const std::string& a, const std::string& b) {
    std::error_code error;
    return fs::equivalent(a, b, error);
}

std::string shardList(const std::vector<std::size_t>& indices, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < indices.size(); ++i) {
        text += (i ? ", " : "") + std::to_string(indices[i]) + "/" + std::to_string(count);
    }
    return text;
}

// The finished shard summaries in `folder`, and the shards still being written.
void scanFolder(const std::string& folder, std::vector<FoundShard>& found, std::vector<FoundShard>& unfinished) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) throw UsageError("cannot read the folder " + folder);
    static const std::regex name(R"(summary-([0-9]+)-of-([0-9]+)\.csv(\.partial)?)");
    std::vector<std::string> names;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    if (error) throw UsageError("cannot read the folder " + folder + ": " + error.message());
    std::sort(names.begin(), names.end());
    for (const std::string& file : names) {
        std::smatch match;
        if (!std::regex_match(file, match, name)) continue;
        FoundShard shard;
        shard.folder = folder;
        if (!numberFromText(match[1], shard.shard.index) || !numberFromText(match[2], shard.shard.count) ||
            shard.shard.count == 0 || shard.shard.index >= shard.shard.count) {
            continue;  // numbers no shard has
        }
        shard.shard.sharded = true;
        shard.summaryPath = inFolder(folder, file);
        shard.manifestPath = inFolder(folder, manifestFileName(shard.shard));
        (match[3].matched ? unfinished : found).push_back(shard);
    }
}

// Reads the shard's manifest and rows; throws UsageError naming what is wrong.
void readShard(FoundShard& shard) {
    bool present = false;
    const std::string manifestText = readWholeFile(shard.manifestPath, &present);
    if (!present) throw UsageError(shard.summaryPath + " has no manifest " + shard.manifestPath);
    if (!parseManifest(manifestText, shard.manifest) || !shard.manifest.shard.sharded ||
        shard.manifest.shard.index != shard.shard.index || shard.manifest.shard.count != shard.shard.count) {
        throw UsageError(shard.manifestPath + " is not the manifest of shard " + shard.shard.text());
    }
    std::vector<ReadRow> read;
    std::string problem;
    if (!readSummary(readWholeFile(shard.summaryPath), read, problem)) {
        throw UsageError(shard.summaryPath + " is not a summary: " + problem);
    }
    const std::size_t expected = shard.shard.size(shard.manifest.photos);
    if (read.size() != expected) {
        throw UsageError(shard.summaryPath + " holds " + std::to_string(read.size()) + " rows, shard " +
                         shard.shard.text() + " of " + std::to_string(shard.manifest.photos) + " photographs has " +
                         std::to_string(expected));
    }
    for (std::size_t n = 0; n < read.size(); ++n) {
        SummaryRow row = read[n].row;
        row.index = shard.shard.position(n);
        const OutputNames names = outputNames(row.photo, row.index, shard.manifest.photos);
        if (!writtenFromColumn(read[n].writtenColumn, names, row.written)) {
            throw UsageError(shard.summaryPath + " row " + std::to_string(n + 1) +
                             " lists files that are not the photograph's outputs");
        }
        for (const std::string& file : row.written) {
            std::error_code error;
            if (!fs::is_regular_file(inFolder(shard.folder, file), error)) {
                throw UsageError("missing " + inFolder(shard.folder, file) + ", an output of " + row.photo);
            }
        }
        shard.rows.push_back(std::move(row));
    }
}

}  // namespace

int runMerge(const std::vector<std::string>& args) {
    bool force = false;
    const Command command{
        "merge",
        {"OUTDIR", "SHARDDIR"},
        true,
        "Puts together the shards of one batch (the summary-K-of-N.csv files and their\n"
        "outputs in the SHARDDIRs) into OUTDIR/summary.csv, the summary an unsharded run\n"
        "would have written, and copies the outputs into OUTDIR. Checks that the shards\n"
        "belong together: the same N, the same photographs and settings, every shard there\n"
        "once and finished, every file its rows list present.",
        {{"--force", nullptr, &force, false, "replace an OUTDIR/summary.csv that differs"}},
        "Prints {\"photos\": N, \"succeeded\": S, \"failed\": F, \"summary\": CSV, \"report\":\n"
        "HTML}. Exits 0 when no photograph failed, 1 when some did, 2 when the shards do not\n"
        "make one batch (one line naming what is missing or what differs) or on a usage error;\n"
        "nothing is written then."};
    std::vector<std::string> positionals;
    if (!parseArguments(command, args, positionals)) return 0;
    const std::string outDir = positionals[0];
    const std::vector<std::string> folders(positionals.begin() + 1, positionals.end());

    for (std::size_t i = 0; i < folders.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (folders[i] == folders[j] || sameFolder(folders[i], folders[j])) {
                throw UsageError("the folder " + folders[i] + " is given twice");
            }
        }
    }
    std::vector<FoundShard> found, unfinished;
    for (const std::string& folder : folders) {
        const std::size_t before = found.size() + unfinished.size();
        scanFolder(folder, found, unfinished);
        if (found.size() + unfinished.size() == before) {
            throw UsageError(folder + " holds no shard summary (summary-K-of-N.csv)");
        }
    }
    if (found.empty()) {
        throw UsageError("no shard is finished: " + unfinished.front().summaryPath +
                         " is still being written (finish it with batch --resume)");
    }
    const std::size_t count = found.front().shard.count;
    for (const FoundShard& shard : found) {
        if (shard.shard.count != count) {
            throw UsageError("not shards of one batch: " + found.front().summaryPath + " is one of " +
                             std::to_string(count) + ", " + shard.summaryPath + " one of " +
                             std::to_string(shard.shard.count));
        }
    }
    std::map<std::size_t, const FoundShard*> byIndex;
    for (const FoundShard& shard : found) {
        const auto [at, inserted] = byIndex.emplace(shard.shard.index, &shard);
        if (!inserted) {
            throw UsageError("shard " + shard.shard.text() + " is given twice: " + at->second->summaryPath + " and " +
                             shard.summaryPath);
        }
    }
    // A shard run again (with --resume, or restarted by its scheduler) is still
    // being written, whatever summary an earlier run of it left.
    for (const FoundShard& shard : unfinished) {
        if (shard.shard.count == count && byIndex.count(shard.shard.index)) {
            throw UsageError("shard " + shard.shard.text() + " is unfinished: " + shard.summaryPath +
                             " is being written (finish it with batch --resume)");
        }
    }
    std::vector<std::size_t> missing;
    for (std::size_t k = 0; k < count; ++k) {
        if (!byIndex.count(k)) missing.push_back(k);
    }
    if (!missing.empty()) {
        std::string message = std::string(missing.size() == 1 ? "missing shard " : "missing shards ") +
                              shardList(missing, count);
        for (const FoundShard& shard : unfinished) {
            if (shard.shard.count == count && !byIndex.count(shard.shard.index)) {
                message += "; " + shard.summaryPath + " is unfinished (finish it with batch --resume)";
                break;
            }
        }
        throw UsageError(message);
    }

    std::vector<FoundShard> shards;
    for (const auto& entry : byIndex) shards.push_back(*entry.second);
    for (FoundShard& shard : shards) readShard(shard);
    const FoundShard& first = shards.front();
    for (const FoundShard& shard : shards) {
        const std::string difference = manifestDifference(first.manifest, shard.manifest);
        if (!difference.empty()) {
            throw UsageError("not shards of one batch: " + first.manifestPath + " and " + shard.manifestPath +
                             " differ in " + differenceText(difference));
        }
    }

    // The rows in input order: shard K holds positions K, K + N, K + 2N...
    const std::size_t total = first.manifest.photos;
    std::vector<SummaryRow> rows(total);
    std::vector<std::string> photos(total);
    std::vector<std::string> sourceFolder(total);
    for (const FoundShard& shard : shards) {
        for (const SummaryRow& row : shard.rows) {
            photos[row.index] = row.photo;
            sourceFolder[row.index] = shard.folder;
            rows[row.index] = row;
        }
    }
    if (inputsFingerprint(photos) != first.manifest.inputs) {
        throw UsageError("the photographs in the shards' rows are not the inputs their manifests name");
    }
    std::string text = summaryHeader;
    for (const SummaryRow& row : rows) text += summaryLine(row);
    const std::string summaryPath = inFolder(outDir, "summary.csv");
    bool present = false;
    const std::string before = readWholeFile(summaryPath, &present);
    if (present && before != text && !force) {
        throw UsageError(summaryPath + " is there and differs: --force replaces it");
    }

    // Everything checked: write.
    makeOutputFolder(outDir);
    for (std::size_t i = 0; i < total; ++i) {
        if (sameFolder(sourceFolder[i], outDir)) continue;
        for (const std::string& file : rows[i].written) {
            std::error_code error;
            fs::copy_file(inFolder(sourceFolder[i], file), inFolder(outDir, file),
                          fs::copy_options::overwrite_existing, error);
            if (error) {
                throw std::runtime_error("cannot copy " + inFolder(sourceFolder[i], file) + " into " + outDir + ": " +
                                         error.message());
            }
        }
    }
    BatchManifest merged = first.manifest;
    merged.shard = Shard{};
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
