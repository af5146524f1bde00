// What an earlier run of a batch left in the output folder, and the rows of it
// that a resumed batch keeps.
#pragma once

#include "batch_manifest.h"
#include "run_files.h"
#include "summary_csv.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace inspect {

// What of the run files (run_files.h) of the batch or shard an earlier run left.
struct EarlierRun {
    RunFiles files;        // where they were looked for
    bool summary = false;  // which of them are there
    bool partial = false;
    bool manifest = false;  // there and readable
    BatchManifest manifestRead;
};

EarlierRun findEarlierRun(const std::string& outDir, const Shard& shard);

// Refuses, with a UsageError naming the file and the difference, a shard whose
// folder holds the manifest of another shard (summary-J-of-M.manifest) of
// another N, other photographs or other settings: shards that share a folder
// are of one batch, or merge could not put them together.
void checkSiblingShards(const std::string& outDir, const BatchManifest& ours);

// The shard's photographs, in order, as the batch takes them.
struct ShardPhotos {
    std::vector<std::string> photos;   // the paths
    std::vector<std::size_t> indices;  // their input positions
    std::size_t totalPhotos = 0;       // of the whole batch
};

// What a resumed batch does again besides the photographs without a whole
// row: the rows of these reasons (either call's), write-failed always among
// them, and rows that lack an output their reasons say was written.
struct RedoneRows {
    std::vector<Reason> reasons{Reason::writeFailed};
    bool saveFrame = false;  // of the batch: whether a frame follows every success and failed retry
};

// One entry per photograph of `shard`: the row of the earlier run's summary, or
// of the one it was writing (rows in input order, or with their positions),
// when that row is whole, every file it lists (and for a failed row its
// explain files, explain_files.h) is in `outDir` and `redone` does not take it; empty where the photograph is to be
// done. A row of a summary without the reason columns (release 1.0) is kept only when both its calls succeeded (its
// reasons are then ok); a failed one, whose reasons that summary does not hold, is done again. Throws UsageError when
// the earlier rows are not of these photographs or not a summary at all.
std::vector<std::optional<SummaryRow>> keptRows(const EarlierRun& earlier, const std::string& outDir,
                                                const ShardPhotos& shard, const RedoneRows& redone);

// Removes the temporary files that writes of these outputs (file names inside
// `outDir`) left behind when an earlier run was killed while writing them, so
// that a redone photograph leaves the folder as an uninterrupted run does.
void removeKilledWrites(const std::string& outDir, const std::vector<std::string>& outputNames);

}  // namespace inspect
