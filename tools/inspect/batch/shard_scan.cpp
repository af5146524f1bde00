/*
 * Gathers the shard summaries in several folders into one batch, or throws UsageError at the first
 * thing that does not fit. scanFolder sorts files into finished and unfinished by name alone, and
 * readShards first checks from those names that one N is used and each K is there once. Only then
 * does readShard open the manifests and rows, after which the manifests are compared with the
 * first. The rows are put at their input positions last, and their names are held against the
 * manifest's fingerprint.
 */
#include "shard_scan.h"

#include "number_from_text.h"
#include "output_folder.h"
#include "output_names.h"
#include "shard.h"
#include "usage_error.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <system_error>

namespace inspect {

namespace {

namespace fs = std::filesystem;

// Filled in two steps: scanFolder sets the folder, the shard and the paths from the file name,
// readShard the manifest and the rows. Unfinished ones stop after the first step.
struct FoundShard {
    std::string folder;
    Shard shard;
    std::string summaryPath;
    std::string manifestPath;
    BatchManifest manifest;
    std::vector<SummaryRow> rows;
};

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
    // Must match the whole name, so an unsharded summary.csv is passed over. The third group is
    // set only for a .partial file, which decides the list the shard goes to.
    static const std::regex name(R"(summary-([0-9]+)-of-([0-9]+)\.csv(\.partial)?)");
    std::vector<std::string> names;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    // An error also ends the loop above, so it is tested here; otherwise a folder read halfway
    // would pass as one with fewer shards.
    if (error) throw UsageError("cannot read the folder " + folder + ": " + error.message());
    // The order of a directory iteration is unspecified; sorted, the same folder gives the same
    // message each time.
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
        // Built from the parsed K and N, not from the file's name, so a .partial file gets the
        // manifest path of its finished summary.
        shard.manifestPath = inFolder(folder, manifestFileName(shard.shard));
        (match[3].matched ? unfinished : found).push_back(shard);
    }
}

// Reads the shard's manifest and rows; throws UsageError naming what is wrong.
void readShard(FoundShard& shard) {
    bool present = false;
    const std::string manifestText = readWholeFile(shard.manifestPath, &present);
    if (!present) throw UsageError(shard.summaryPath + " has no manifest " + shard.manifestPath);
    // The manifest has to claim the same K and N as the file name, which catches a summary renamed
    // or copied beside another shard's manifest.
    if (!parseManifest(manifestText, shard.manifest) || !shard.manifest.shard.sharded ||
        shard.manifest.shard.index != shard.shard.index || shard.manifest.shard.count != shard.shard.count) {
        throw UsageError(shard.manifestPath + " is not the manifest of shard " + shard.shard.text());
    }
    std::vector<ReadRow> read;
    std::string problem;
    if (!readSummary(readWholeFile(shard.summaryPath), read, problem)) {
        throw UsageError(shard.summaryPath + " is not a summary: " + problem);
    }
    // readSummary accepts a text cut in mid-record and drops the tail, so this count is what shows
    // a truncated summary. Of 10 photographs, shard 1/4 has 10 / 4 = 2 plus 1, as 1 < 10 % 4, so 3
    // rows; shard 2/4 has 2.
    const std::size_t expected = shard.shard.size(shard.manifest.photos);
    if (read.size() != expected) {
        throw UsageError(shard.summaryPath + " holds " + std::to_string(read.size()) + " rows, shard " +
                         shard.shard.text() + " of " + std::to_string(shard.manifest.photos) + " photographs has " +
                         std::to_string(expected));
    }
    for (std::size_t n = 0; n < read.size(); ++n) {
        SummaryRow row = read[n].row;
        // A row's position comes from its place in the file: in shard 1/4 the third row, n = 2, is
        // at 2 * 4 + 1 = 9. The output names below depend on it, so it is set first.
        row.index = shard.shard.position(n);
        const OutputNames names = outputNames(row.photo, row.index, shard.manifest.photos);
        if (!writtenFromColumn(read[n].writtenColumn, names, row.written)) {
            throw UsageError(shard.summaryPath + " row " + std::to_string(n + 1) +
                             " lists files that are not the photograph's outputs");
        }
        // Without reason columns a failed row cannot say why it failed, and the merged summary
        // needs a reason; rows that succeeded are accepted from such a summary.
        if (!read[n].reasonsRead && !row.succeeded()) {
            throw UsageError(shard.summaryPath + " row " + std::to_string(n + 1) +
                             " failed without a reason (a summary" + " written before the reason columns): run shard " +
                             shard.shard.text() +
                             " again with batch --resume, which does its failed photographs again");
        }
        for (const std::string& file : row.written) {
            // The error code keeps an unreadable path from throwing a filesystem exception; it
            // counts as missing and is reported as a UsageError.
            std::error_code error;
            if (!fs::is_regular_file(inFolder(shard.folder, file), error)) {
                throw UsageError("missing " + inFolder(shard.folder, file) + ", an output of " + row.photo);
            }
        }
        shard.rows.push_back(std::move(row));
    }
}

}  // namespace

bool sameFolder(const std::string& a, const std::string& b) {
    std::error_code error;
    // False when the comparison fails, as it does for a path that does not exist, rather than an
    // exception.
    return fs::equivalent(a, b, error);
}

ShardedBatch readShards(const std::vector<std::string>& folders) {
    for (std::size_t i = 0; i < folders.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            // The plain text is compared first because sameFolder is false for a folder that does
            // not exist, even against itself. The second test finds one folder under two
            // spellings, such as "a" and "./a".
            if (folders[i] == folders[j] || sameFolder(folders[i], folders[j])) {
                throw UsageError("the folder " + folders[i] + " is given twice");
            }
        }
    }
    std::vector<FoundShard> found, unfinished;
    for (const std::string& folder : folders) {
        // scanFolder appends to both lists, so an unchanged sum means this folder added nothing,
        // finished or not.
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
    // Holds pointers into found, which must not grow or be reordered while the map is in use. The
    // map's order by K is also the order in which the shards are read later.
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
        // Partial files of another N are left out of account here; only one with the batch's own N
        // and a K already found stops the merge.
        if (shard.shard.count == count && byIndex.count(shard.shard.index)) {
            throw UsageError("shard " + shard.shard.text() + " is unfinished: " + shard.summaryPath +
                             " is being written (finish it with batch --resume)");
        }
    }
    // The missing shards named are the first few: a file name can claim any N.
    constexpr std::size_t namedAtMost = 20;
    std::vector<std::size_t> missing;
    for (std::size_t k = 0; k < count && missing.size() < namedAtMost; ++k) {
        if (!byIndex.count(k)) missing.push_back(k);
    }
    if (!missing.empty()) {
        // Cannot go below zero: scanFolder admits only K below N, so found and missing shards are
        // distinct and number at most N. With N = 50 and 5 found, 20 are named and 50 - 5 - 20 =
        // 25 are "more".
        const std::size_t unnamed = count - byIndex.size() - missing.size();
        std::string message = std::string(missing.size() == 1 ? "missing shard " : "missing shards ") +
                              shardList(missing, count) +
                              (unnamed > 0 ? " and " + std::to_string(unnamed) + " more" : std::string());
        for (const FoundShard& shard : unfinished) {
            if (shard.shard.count == count && !byIndex.count(shard.shard.index)) {
                message += "; " + shard.summaryPath + " is unfinished (finish it with batch --resume)";
                // One unfinished shard is enough for the message.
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
    // The shards' positions interleave without overlap: for 10 photographs and N = 4 they hold 3,
    // 3, 2 and 2 rows, which fill places 0 to 9 once each.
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
    // So far the positions rest only on the order of rows within each file; here the names, put in
    // input order, are checked against the inputs the manifest recorded.
    if (inputsFingerprint(photos) != first.manifest.inputs) {
        throw UsageError("the photographs in the shards' rows are not the inputs their manifests name");
    }
    ShardedBatch batch;
    batch.manifest = first.manifest;
    // The default shard is 0 of 1 with the flag off, so the file names made from the merged
    // manifest carry no K-of-N.
    batch.manifest.shard = Shard{};
    batch.rows = std::move(rows);
    batch.sourceFolder = std::move(sourceFolder);
    return batch;
}

}  // namespace inspect
