/*
 * Builds JSON text by joining strings and prints it one line at a time. The two record functions
 * compose whole objects from formatReal, jsonString and jsonList, and printLine sends the finished
 * line out. Where it goes depends on resultStream, which keepResultLineApart sets; call that
 * before libraries get a chance to print.
 */
#include "json.h"

#include "platform.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace inspect {

std::string formatReal(double value) {
    // JSON has no infinity or NaN, and the ".0" rule below would otherwise make "inf.0" of one.
    if (!std::isfinite(value)) return "null";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars writes no terminating zero, so the end comes from result.ptr.
    std::string text(buffer, result.ptr);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

std::string jsonString(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        switch (c) {
            case '"': quoted += "\\\""; break;
            case '\\': quoted += "\\\\"; break;
            case '\n': quoted += "\\n"; break;
            case '\r': quoted += "\\r"; break;
            case '\t': quoted += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
                    quoted += escape;
                } else {
                    quoted += c;
                }
        }
    }
    return quoted + "\"";
}

std::string jsonList(const std::vector<std::string>& items) {
    std::string list = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        list += (i ? ", " : "") + jsonString(items[i]);
    }
    return list + "]";
}

std::string recordJson(const InspectionResult& record, const std::vector<std::string>& written,
                       const std::string& reasonName, const std::string& reason) {
    return "{\"status\": " + std::to_string(record.status) + ", \"score\": " + formatReal(record.score) +
           ", \"radius\": " + std::to_string(record.radius) + ", \"written\": " + jsonList(written) + ", " +
           jsonString(reasonName) + ": " + jsonString(reason) + "}";
}

std::string batchResultJson(std::size_t photos, std::size_t failed, const std::string& summary,
                            const std::string& report) {
    // `failed` must not exceed `photos`, since the unsigned difference would wrap.
    return "{\"photos\": " + std::to_string(photos) + ", \"succeeded\": " + std::to_string(photos - failed) +
           ", \"failed\": " + std::to_string(failed) + ", \"summary\": " + jsonString(summary) +
           ", \"report\": " + (report.empty() ? std::string("null") : jsonString(report)) + "}";
}

namespace {

std::FILE* resultStream = nullptr;  // stdout until keepResultLineApart()

}  // namespace

void printLine(const std::string& line) {
    std::FILE* to = resultStream != nullptr ? resultStream : stdout;
    std::fputs((line + "\n").c_str(), to);
    std::fflush(to);
}

void keepResultLineApart() {
    // A second move would copy the standard output that already points at standard error, and the
    // results would land there.
    if (resultStream == nullptr) resultStream = platform::setStandardOutputAside();
}

}  // namespace inspect
