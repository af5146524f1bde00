/*
 * Builds a photograph's four file names from one numbered stem, so that they differ only in their
 * endings.
 */
#include "output_names.h"

#include "output_endings.h"

#include <cstdio>
#include <filesystem>

namespace inspect {

OutputNames outputNames(const std::string& photo, std::size_t index, std::size_t photoCount) {
    // With 120 photographs the width is 3, so index 6 gives "007" and names sort in input order.
    const int digits = static_cast<int>(std::to_string(photoCount).size());
    char number[32];
    std::snprintf(number, sizeof number, "%0*zu", digits, index + 1);
    const std::string stem = std::string(number) + "-" + std::filesystem::path(photo).stem().string();
    const auto named = [&stem](std::string_view ending) { return stem + std::string(ending); };
    return OutputNames{named(closeUpEnding), named(frameEnding), named(scoreEnding), named(explainEnding)};
}

}  // namespace inspect
