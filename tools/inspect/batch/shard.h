// A batch's share of the work when several machines run it: shard K of N takes
// the photographs whose 0-based input position modulo N is K.
#pragma once

#include <cstddef>
#include <string>

namespace inspect {

struct Shard {
    std::size_t index = 0;  // K
    std::size_t count = 1;  // N; 1 when the batch is not sharded
    bool sharded = false;   // given by --shard (then even 0/1 names its files K-of-N)

    bool takes(std::size_t position) const { return position % count == index; }
    // Photographs of `total` this shard takes.
    std::size_t size(std::size_t total) const { return total / count + (index < total % count ? 1 : 0); }
    // The input position of the shard's `n`-th photograph.
    std::size_t position(std::size_t n) const { return n * count + index; }
    std::string text() const;  // "K/N"
};

// "K/N" with 0 <= K < N; throws UsageError naming --shard otherwise.
Shard parseShard(const std::string& text);

// "summary.csv", or "summary-K-of-N.csv" for a shard; the manifest beside it is
// "summary.manifest" or "summary-K-of-N.manifest", the report "report.html" or
// "report-K-of-N.html", the lock of the run writing it "summary.lock" or
// "summary-K-of-N.lock".
std::string summaryFileName(const Shard& shard);
std::string lockFileName(const Shard& shard);
std::string manifestFileName(const Shard& shard);
std::string reportFileName(const Shard& shard);

}  // namespace inspect
