/*
 * Turns the text of --shard into a checked Shard, and a Shard into the names of its output files.
 * Those names all take their middle from suffix(), so a shard's summary, manifest, lock and report
 * agree on K and N.
 */
#include "shard.h"

#include "number_from_text.h"
#include "usage_error.h"

#include <cstdint>

namespace inspect {

namespace {

// Tests the flag and not the count: 0/1 gives "-0-of-1", a default Shard gives nothing.
std::string suffix(const Shard& shard) {
    return shard.sharded ? "-" + std::to_string(shard.index) + "-of-" + std::to_string(shard.count) : "";
}

}  // namespace

std::string Shard::text() const { return std::to_string(index) + "/" + std::to_string(count); }

Shard parseShard(const std::string& text) {
    const std::size_t slash = text.find('/');
    std::uint64_t k = 0, n = 0;
    if (slash == std::string::npos || !numberFromText(text.substr(0, slash), k) ||
        !numberFromText(text.substr(slash + 1), n)) {
        throw UsageError("--shard: '" + text + "' is not K/N (two whole numbers, 0 <= K < N)");
    }
    // Comes before the K test, whose message computes n - 1: with N = 0 that unsigned value would
    // wrap.
    if (n == 0) {
        throw UsageError("--shard: N in '" + text + "' must be at least 1");
    }
    if (k >= n) {
        throw UsageError("--shard: K in '" + text + "' must be below N (0 to " + std::to_string(n - 1) + ")");
    }
    return Shard{static_cast<std::size_t>(k), static_cast<std::size_t>(n), true};
}

std::string summaryFileName(const Shard& shard) { return "summary" + suffix(shard) + ".csv"; }
std::string manifestFileName(const Shard& shard) { return "summary" + suffix(shard) + ".manifest"; }
std::string lockFileName(const Shard& shard) { return "summary" + suffix(shard) + ".lock"; }
std::string reportFileName(const Shard& shard) { return "report" + suffix(shard) + ".html"; }

}  // namespace inspect
