#include "summary_writer.h"

#include "atomic_file.h"
#include "platform.h"

#include <cerrno>
#include <cstring>

namespace inspect {

SummaryWriter::SummaryWriter(std::string summaryPath, std::vector<std::optional<SummaryRow>> rows)
    : path_(std::move(summaryPath)), rows_(std::move(rows)) {}

SummaryWriter::~SummaryWriter() {
    if (file_ != -1) platform::closeAppended(file_);
}

bool SummaryWriter::start(std::string& problem) {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::string front = partialHeader();
    std::size_t kept = 0;
    for (const auto& row : rows_) {
        if (!row) continue;
        front += partialLine(*row);
        ++kept;
    }
    // Renamed into place, then opened again to append: Windows renames no open file.
    if (!writeFileAtomically(partialPath(), front, Flush::toDisk, problem)) return false;
    file_ = platform::openForAppending(partialPath());
    if (file_ == -1) {
        problem = "cannot write " + partialPath() + ": " + std::strerror(errno);
        return false;
    }
    kept_ = kept;
    return true;
}

bool SummaryWriter::add(std::size_t position, SummaryRow row) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const std::string line = partialLine(row);
    rows_[position] = std::move(row);
    if (file_ == -1 || !problem_.empty()) return false;
    // The line is with the system when append returns: a kill that follows
    // loses none of it.
    if (!platform::append(file_, line)) {
        problem_ = "cannot write " + partialPath() + ": " + std::strerror(errno);
        return false;
    }
    ++kept_;
    return true;
}

std::string SummaryWriter::writeProblem() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return problem_;
}

bool SummaryWriter::finish(std::string& problem) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const bool closed = file_ != -1 && platform::closeAppended(file_);
    file_ = -1;
    if (!problem_.empty() || !closed) {
        problem = problem_.empty() ? "cannot write " + partialPath() : problem_;
        return false;
    }
    std::vector<SummaryRow> all;
    all.reserve(rows_.size());
    for (const auto& row : rows_) {
        if (!row) {
            problem = "the summary is missing rows";
            return false;
        }
        all.push_back(*row);
    }
    // In input order under the partial name first, then renamed: at every
    // moment one of the two files holds every row, and never both.
    return writeFileAtomically(partialPath(), summaryText(all), Flush::toDisk, problem) &&
           replaceFile(partialPath(), path_, problem);
}

std::vector<SummaryRow> SummaryWriter::rows() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::vector<SummaryRow> all;
    all.reserve(rows_.size());
    for (const auto& row : rows_) {
        if (row) all.push_back(*row);
    }
    return all;
}

}  // namespace inspect
