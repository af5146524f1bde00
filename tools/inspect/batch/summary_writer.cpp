/*
 * Puts rows that arrive in any order into a partial file in input order, then moves that file over
 * the final one. rows_ holds what has arrived, and written_ is the position of the first row not
 * yet taken for the file. The calls go start, then add for each open row, then finish; these and
 * rows() take mutex_.
 */
#include "summary_writer.h"

#include "atomic_file.h"
#include "platform.h"

#include <cerrno>
#include <cstring>

namespace inspect {

SummaryWriter::SummaryWriter(std::string summaryPath, std::vector<std::optional<SummaryRow>> rows)
    : path_(std::move(summaryPath)), rows_(std::move(rows)) {}

// Without finish() the file is closed but not renamed, so the partial summary stays.
SummaryWriter::~SummaryWriter() {
    if (file_ != nullptr) std::fclose(file_);
}

bool SummaryWriter::start(std::string& problem) {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::string front = summaryHeader;
    // Stops at the first gap. With rows 0, 1 and 3 kept, the front holds 0 and 1; add(2) later
    // writes 2 and 3 together.
    for (; written_ < rows_.size() && rows_[written_]; ++written_) front += summaryLine(*rows_[written_]);
    // Renamed into place, then opened again to append: Windows renames no open file.
    if (!writeFileAtomically(partialPath(), front, Flush::toDisk, problem)) return false;
    file_ = std::fopen(partialPath().c_str(), "ab");
    if (file_ == nullptr) {
        problem = "cannot write " + partialPath() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void SummaryWriter::add(std::size_t position, SummaryRow row) {
    const std::lock_guard<std::mutex> lock(mutex_);
    rows_[position] = std::move(row);
    writeReadyRows();
}

void SummaryWriter::writeReadyRows() {
    std::string lines;
    for (; written_ < rows_.size() && rows_[written_]; ++written_) lines += summaryLine(*rows_[written_]);
    if (lines.empty() || file_ == nullptr) return;
    if (std::fwrite(lines.data(), 1, lines.size(), file_) != lines.size() || std::fflush(file_) != 0) {
        // Never cleared: add() returns nothing, so finish() is where a failed write is reported.
        failed_ = true;
    }
}

bool SummaryWriter::finish(std::string& problem) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (written_ != rows_.size()) {
        problem = "the summary is missing rows";
        return false;
    }
    // Synced while the handle is still open, and closed before replaceFile because Windows renames
    // no open file.
    const bool synced = file_ != nullptr && platform::syncFile(file_);
    const bool closed = file_ != nullptr && std::fclose(file_) == 0;
    // Cleared whatever the result, so that the destructor does not close it a second time.
    file_ = nullptr;
    if (failed_ || !synced || !closed) {
        problem = "cannot write " + partialPath();
        return false;
    }
    return replaceFile(partialPath(), path_, problem);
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
