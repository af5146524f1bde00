// The files of one run of a batch (or of one shard of it) in its output folder:
// the summary, the summary while it is being written, the manifest, and the
// lock of the run that writes them. This
// run writes them; an earlier run of the same batch left them at the same paths
// (earlier_run.h).
#pragma once

#include "shard.h"

#include <string>

namespace inspect {

struct RunFiles {
    std::string summary;   // DIR/summary.csv or DIR/summary-K-of-N.csv
    std::string partial;   // the same with .partial: the summary being written
    std::string manifest;  // DIR/summary.manifest or DIR/summary-K-of-N.manifest
    std::string lock;      // DIR/summary.lock or DIR/summary-K-of-N.lock: held by the run writing the summary
};

RunFiles runFiles(const std::string& outDir, const Shard& shard);

}  // namespace inspect
