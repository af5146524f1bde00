// summary.csv: one row per photograph of a batch, in input order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace inspect {

struct SummaryRow {
    std::size_t index = 0;  // 0-based input position (not a column)
    std::string photo;      // the path as given
    std::int32_t findcirclesStatus = -1;
    std::int32_t radius = -1;
    std::int32_t scoreStatus = -1;
    double score = -1.0;
    std::vector<std::string> written;  // file names inside the output folder

    bool succeeded() const { return findcirclesStatus == 1 && scoreStatus == 1; }
};

extern const char* const summaryHeader;  // the first line, with its line end

// One line of the summary, with its line end.
std::string summaryLine(const SummaryRow& row);

}  // namespace inspect
