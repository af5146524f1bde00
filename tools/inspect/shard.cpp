/*
 * Parses K/N into a Shard and derives the names of a run's files from it. With 3/8 the suffix is
 * "-3-of-8", giving summary-3-of-8.csv; a Shard that is not sharded gets the plain names.
 */
#include "shard.h"

#include "usage_error.h"

#include <charconv>
#include <cstdint>

namespace inspect {

namespace {

bool parseCount(const std::string& text, std::uint64_t& value) {
    const char* end = text.data() + text.size();
    // The stop test refuses trailing text, so "1/2/3" fails on its second half, "2/3"; signs and
    // blanks fail too, and a number beyond 64 bits ends in error.
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return !text.empty() && stop == end && error == std::errc();
}

std::string suffix(const Shard& shard) {
    return shard.sharded ? "-" + std::to_string(shard.index) + "-of-" + std::to_string(shard.count) : "";
}

}  // namespace

std::string Shard::text() const { return std::to_string(index) + "/" + std::to_string(count); }

Shard parseShard(const std::string& text) {
    const std::size_t slash = text.find('/');
    std::uint64_t k = 0, n = 0;
    if (slash == std::string::npos || !parseCount(text.substr(0, slash), k) ||
        !parseCount(text.substr(slash + 1), n)) {
        throw UsageError("--shard: '" + text + "' is not K/N (two whole numbers, 0 <= K < N)");
    }
    // Tested first, because n - 1 in the next message would wrap round for 0.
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
std::string reportFileName(const Shard& shard) { return "report" + suffix(shard) + ".html"; }

}  // namespace inspect
