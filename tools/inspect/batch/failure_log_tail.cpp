/*
 * Notes how long the failure log is, and later reads the whole lines that lie beyond that length,
 * so the mark has to be taken before the work whose failures are wanted.
 */
#include "failure_log_tail.h"

#include "quenlar_stages.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace inspect {

using quenlar::failureLogPath;

FailureLogMark markFailureLog() {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(failureLogPath, error);
    return FailureLogMark{error ? 0 : size};
}

std::vector<std::string> failureLogLinesSince(const FailureLogMark& mark) {
    std::vector<std::string> lines;
    std::ifstream log(failureLogPath, std::ios::binary);
    if (!log) return lines;
    // The mark counts bytes, and the stream is binary so that offsets mean the same here.
    log.seekg(static_cast<std::streamoff>(mark.size));
    std::string line;
    while (std::getline(log, line)) {
        if (log.eof()) break;  // a line still being written has no line end yet
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

}  // namespace inspect
