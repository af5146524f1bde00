/*
 * Looks at what an earlier run left in the output folder and decides what a new run may build on.
 * One function finds the run's summary, partial summary and manifest; another refuses a shard
 * whose siblings in the folder belong to a different batch. For a resume, the rows of both
 * summaries are matched to the shard's photographs and kept only if their files are still there.
 * The last clears away temporary files of writes that were cut short. Conflicts are thrown as
 * UsageError, while a row that merely falls short is left to be done again.
 */
#include "earlier_run.h"

#include "quenlar_stages.h"

#include "explain_names.h"
#include "output_folder.h"
#include "output_names.h"
#include "usage_error.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace inspect {

EarlierRun findEarlierRun(const std::string& outDir, const Shard& shard) {
    EarlierRun earlier;
    earlier.files = runFiles(outDir, shard);
    std::error_code error;
    earlier.summary = std::filesystem::exists(earlier.files.summary, error);
    earlier.partial = std::filesystem::exists(earlier.files.partial, error);
    bool present = false;
    const std::string text = readWholeFile(earlier.files.manifest, &present);
    // True only for a manifest that was both there and parsed; manifestRead is to be relied on
    // only then.
    earlier.manifest = present && parseManifest(text, earlier.manifestRead);
    return earlier;
}

void checkSiblingShards(const std::string& outDir, const BatchManifest& ours) {
    const std::string prefix = "summary-", suffix = ".manifest";
    std::error_code error;
    for (std::filesystem::directory_iterator it(outDir, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // The length test comes first, so that prefix and suffix cannot overlap and at least one
        // character stands between them: "summary-.manifest" is passed over.
        if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
            continue;
        }
        BatchManifest sibling;
        const std::string path = inFolder(outDir, name);
        if (!parseManifest(readWholeFile(path), sibling) || !sibling.shard.sharded) continue;  // merge names those
        // This shard's own manifest from an earlier run is no sibling.
        if (sibling.shard.index == ours.shard.index && sibling.shard.count == ours.shard.count) continue;
        const std::string start = "--shard " + ours.shard.text() + ": " + path + " is of shard " + sibling.shard.text();
        const std::string regardless = "; --force starts this shard regardless";
        // The count is compared first because manifestDifference leaves the shard out: 1/4 beside
        // 2/5 would otherwise pass as the same batch.
        if (sibling.shard.count != ours.shard.count) {
            throw UsageError(start + ": the shards in one folder take the same N" + regardless);
        }
        const std::string difference = manifestDifference(ours, sibling);
        if (!difference.empty()) {
            throw UsageError(start + ", which differs in " + differenceText(difference) +
                             ": the shards in one folder take the same list and settings" + regardless);
        }
    }
}

namespace {

// The shard position of the row at `read` of the file `path`: its file order
// in a summary in input order, or where its input position falls. Throws
// UsageError when the shard has no such photograph.
std::size_t shardPositionOf(const ReadRow& read, std::size_t fileOrder, const ShardPhotos& shard,
                            const std::string& path) {
    const auto another = [&](const std::string& what) {
        return UsageError("--resume: row " + std::to_string(fileOrder + 1) + " of " + path + " is " + what +
                          ": another batch; --force starts again");
    };
    std::size_t p = fileOrder;
    // Position 0 means the row gives none, and file order stands. Otherwise it is the 1-based
    // input position, searched for in the ascending indices: with indices 1, 5, 9 a row of
    // position 6 is sought as 5 and gives p = 1.
    if (read.position != 0) {
        const auto at = std::lower_bound(shard.indices.begin(), shard.indices.end(), read.position - 1);
        if (at == shard.indices.end() || *at != read.position - 1) {
            throw another("of input position " + std::to_string(read.position) + ", which the batch has not");
        }
        p = static_cast<std::size_t>(at - shard.indices.begin());
    } else if (p >= shard.photos.size()) {
        throw UsageError("--resume: " + path + " holds more rows than the batch's " +
                         std::to_string(shard.photos.size()) + " photographs; --force starts again");
    }
    // A position that fits is not enough: the path must match too, or a changed list would take
    // over another photograph's results.
    if (read.row.photo != shard.photos[p]) {
        throw another("'" + read.row.photo + "', not '" + shard.photos[p] + "'");
    }
    return p;
}

// Either reason is enough: a row is redone when its findcircles or its score reason is among those
// asked for.
bool redoneFor(const SummaryRow& row, const RedoneRows& redone) {
    const auto& reasons = redone.reasons;
    return std::find(reasons.begin(), reasons.end(), row.findcirclesReason) != reasons.end() ||
           std::find(reasons.begin(), reasons.end(), row.scoreReason) != reasons.end();
}

}  // namespace

std::vector<std::optional<SummaryRow>> keptRows(const EarlierRun& earlier, const std::string& outDir,
                                                const ShardPhotos& shard, const RedoneRows& redone) {
    // One entry for each photograph of the shard, in its order; an empty one means the photograph
    // is to be done again.
    std::vector<std::optional<SummaryRow>> kept(shard.photos.size());
    // Kept apart from `kept`, since a photograph may be decided without its row being kept.
    std::vector<bool> seen(shard.photos.size(), false);
    // The partial summary is the newer; either may hold rows the other lacks.
    for (const std::string* path : {&earlier.files.partial, &earlier.files.summary}) {
        bool present = false;
        const std::string text = readWholeFile(*path, &present);
        // Either file may be missing, but one that is there and cannot be read as a summary stops
        // the resume.
        if (!present) continue;
        std::vector<ReadRow> rows;
        std::string problem;
        if (!readSummary(text, rows, problem)) {
            throw UsageError("--resume: " + *path + " is not a summary (" + problem + "); --force starts again");
        }
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const std::size_t p = shardPositionOf(rows[r], r, shard, *path);
            // The first row of a photograph, the newest, decides for it.
            if (seen[p]) continue;
            // Set before the checks below, so a newer row that fails them still shuts out an older
            // row of the same photograph from the full summary.
            seen[p] = true;
            SummaryRow& row = rows[r].row;
            // A failed row of a summary without reasons: the photograph is done again.
            if (!rows[r].reasonsRead && !row.succeeded()) continue;
            if (redoneFor(row, redone)) continue;
            // The index comes from the shard, not the file, and must be set before the output
            // names, which are numbered by it.
            row.index = shard.indices[p];
            const OutputNames names = outputNames(row.photo, row.index, shard.totalPhotos);
            // The row is also redone when its written column cannot be matched to these names, or
            // when it lacks an output this run expects, such as the frame when saveFrame is on.
            if (!writtenFromColumn(rows[r].writtenColumn, names, row.written)) continue;
            if (!listsEveryOutput(row, names, redone.saveFrame)) continue;
            // Its outputs, and for a failed row the explain files that the
            // report shows and cannot make again without the photograph.
            std::vector<std::string> files = row.written;
            for (const std::string& name : explainFilesOfRow(row, names)) files.push_back(name);
            bool allThere = true;
            for (const std::string& name : files) {
                std::error_code error;
                // One missing file, or one that cannot be looked at, is enough to have the
                // photograph done again.
                allThere = allThere && std::filesystem::is_regular_file(inFolder(outDir, name), error);
            }
            if (allThere) kept[p] = std::move(row);
        }
    }
    return kept;
}

void removeKilledWrites(const std::string& outDir, const std::vector<std::string>& outputNames) {
    // Such files are hidden and rare (at most one per worker and kill), so the
    // folder is read once and only its hidden files are held against the names.
    std::vector<std::filesystem::path> hidden;
    std::error_code error;
    // A folder that cannot be opened sets the error and gives an empty loop, so nothing is
    // removed.
    for (const auto& entry : std::filesystem::directory_iterator(outDir, error)) {
        const std::string name = entry.path().filename().string();
        if (!name.empty() && name[0] == '.' && entry.is_regular_file(error)) hidden.push_back(entry.path());
    }
    for (const std::filesystem::path& path : hidden) {
        const std::string name = path.filename().string();
        for (const std::string& output : outputNames) {
            // A hidden file goes only when its name is a temporary one for an output listed here;
            // other hidden files stay.
            if (quenlar::isTemporaryNameFor(name, output)) {
                std::filesystem::remove(path, error);
                break;
            }
        }
    }
}

}  // namespace inspect
