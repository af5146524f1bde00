/*
 * Formats one photograph's result as a CSV line whose columns must stay in the order of
 * summaryHeader. Text fields are quoted when they need it, numbers are written bare.
 */
#include "summary_csv.h"

#include "json.h"

namespace inspect {

const char* const summaryHeader = "photo,findcircles_status,radius,score_status,score,written\n";

namespace {

std::string csvField(const std::string& text) {
    // A field holding a comma, quote or line break is wrapped in quotes with inner quotes doubled:
    // a"b becomes "a""b".
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string joined(const std::vector<std::string>& items, const char* separator) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) text += (i ? separator : "") + items[i];
    return text;
}

}  // namespace

std::string summaryLine(const SummaryRow& row) {
    return csvField(row.photo) + ',' + std::to_string(row.findcirclesStatus) + ',' + std::to_string(row.radius) +
           ',' + std::to_string(row.scoreStatus) + ',' + formatReal(row.score) + ',' +
           csvField(joined(row.written, ";")) + '\n';
}

}  // namespace inspect
