/*
 * Decides what of an earlier run in the output folder can be reused. findEarlierRun looks for the
 * run files, keptRows takes that result and picks the rows that still hold, and removeKilledWrites
 * clears leftover temporary files. checkSiblingShards stands apart and guards a folder that
 * several shards share. Conflicts that concern the whole batch throw a UsageError, while a doubt
 * about a single row only leaves that photograph to be done again.
 */
#include "earlier_run.h"

#include "quenlar_stages.h"

#include "output_folder.h"
#include "output_names.h"
#include "usage_error.h"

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
    // False both for a missing manifest and for one that does not parse; manifestRead is to be
    // used only when this is true.
    earlier.manifest = present && parseManifest(text, earlier.manifestRead);
    return earlier;
}

void checkSiblingShards(const std::string& outDir, const BatchManifest& ours) {
    const std::string prefix = "summary-", suffix = ".manifest";
    std::error_code error;
    // A folder that is missing or cannot be read ends the loop without an error, so there are then
    // no siblings to object to.
    for (std::filesystem::directory_iterator it(outDir, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // The length test comes first: it keeps the subtraction below from wrapping around and
        // asks for at least one character between prefix and suffix. "summary-.manifest" has
        // exactly 8 + 9 = 17 characters and is skipped.
        if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
            continue;
        }
        BatchManifest sibling;
        const std::string path = inFolder(outDir, name);
        if (!parseManifest(readWholeFile(path), sibling) || !sibling.shard.sharded) continue;  // merge names those
        // This shard's own manifest from an earlier run is no sibling.
        if (sibling.shard.index == ours.shard.index && sibling.shard.count == ours.shard.count) continue;
        const std::string start = "--shard " + ours.shard.text() + ": " + path + " is of shard " +
                                  sibling.shard.text();
        const std::string regardless = "; --force starts this shard regardless";
        // The shard count is tested here because manifestDifference leaves the shard out of its
        // comparison.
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

std::vector<std::optional<SummaryRow>> keptRows(const EarlierRun& earlier, const std::string& outDir,
                                                const ShardPhotos& shard) {
    std::vector<std::optional<SummaryRow>> kept(shard.photos.size());
    // The partial summary is the newer; either may hold rows the other lacks.
    for (const std::string* path : {&earlier.files.partial, &earlier.files.summary}) {
        bool present = false;
        const std::string text = readWholeFile(*path, &present);
        // A missing file is normal, as a run may have left only one of the two. One that is there
        // must be readable as a summary, or the resume stops.
        if (!present) continue;
        std::vector<ReadRow> rows;
        std::string problem;
        if (!readSummary(text, rows, problem)) {
            throw UsageError("--resume: " + *path + " is not a summary (" + problem + "); --force starts again");
        }
        if (rows.size() > shard.photos.size()) {
            throw UsageError("--resume: " + *path + " holds " + std::to_string(rows.size()) + " rows, the batch " +
                             std::to_string(shard.photos.size()) + " photographs; --force starts again");
        }
        // Row p must belong to photograph p of the shard. Fewer rows than photographs are fine,
        // and the rest stay empty.
        for (std::size_t p = 0; p < rows.size(); ++p) {
            SummaryRow& row = rows[p].row;
            if (row.photo != shard.photos[p]) {
                throw UsageError("--resume: row " + std::to_string(p + 1) + " of " + *path + " is '" + row.photo +
                                 "', not '" + shard.photos[p] + "': another batch; --force starts again");
            }
            // The partial summary was read first, so its row wins. The path check above still runs
            // for the second file.
            if (kept[p]) continue;
            // A failed row of a summary without reasons: the photograph is done again.
            if (!rows[p].reasonsRead && !row.succeeded()) continue;
            // The row's place in the shard is turned into its place in the whole batch, which the
            // output names are built from: with indices {1, 5, 9}, row p = 1 gets index 5.
            row.index = shard.indices[p];
            const OutputNames names = outputNames(row.photo, row.index, shard.totalPhotos);
            if (!writtenFromColumn(rows[p].writtenColumn, names, row.written)) continue;
            // Stays true for a row that lists no files, so such a row is kept. One missing file is
            // enough to have the photograph done again.
            bool allThere = true;
            for (const std::string& name : row.written) {
                std::error_code error;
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
    for (const auto& entry : std::filesystem::directory_iterator(outDir, error)) {
        const std::string name = entry.path().filename().string();
        // Paths are gathered first and removed afterwards, so the folder does not change while it
        // is being read.
        if (!name.empty() && name[0] == '.' && entry.is_regular_file(error)) hidden.push_back(entry.path());
    }
    for (const std::filesystem::path& path : hidden) {
        const std::string name = path.filename().string();
        for (const std::string& output : outputNames) {
            // Only a hidden file that matches one of the given outputs is removed; others, such as
            // those of outputs not in the list, stay.
            if (quenlar::isTemporaryNameFor(name, output)) {
                std::filesystem::remove(path, error);
                break;
            }
        }
    }
}

}  // namespace inspect
