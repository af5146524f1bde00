// What merge reads before it writes anything: the shard summaries in the
// folders it is given, their manifests and the rows, checked to make one batch.
// Every summary it reads may have been cut at any byte by a killed run, or come
// from another batch; anything but one whole batch is a UsageError naming what
// is missing or what differs.
#pragma once

#include "batch_manifest.h"
#include "summary_csv.h"

#include <string>
#include <vector>

namespace inspect {

// One unsharded batch put together from its shards.
struct ShardedBatch {
    BatchManifest manifest;                 // the first shard's, its shard unset
    std::vector<SummaryRow> rows;           // every photograph, in input order
    std::vector<std::string> sourceFolder;  // the folder each row's files are in
};

// Scans `folders` for summary-K-of-N.csv files and reads them: one N, every K
// from 0 to N-1 there once and finished, the same photographs and settings in
// every manifest, every file the rows list present, a reason for every failed
// call. Throws UsageError otherwise.
ShardedBatch readShards(const std::vector<std::string>& folders);

// True when both paths name the same existing folder.
bool sameFolder(const std::string& a, const std::string& b);

}  // namespace inspect
