// Writes a batch's summary as the work goes: rows reach SUMMARY.partial in input
// order as soon as every row before them is in, each flushed when written, and
// when the last row is in SUMMARY.partial is put on the disk and renamed to
// SUMMARY in one step. A batch killed at any moment leaves the rows written so
// far in SUMMARY.partial (a last row possibly cut short) and any earlier SUMMARY
// untouched.
#pragma once

#include "summary_csv.h"

#include <cstddef>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace inspect {

class SummaryWriter {
public:
    // `rows` holds one entry per row of the summary: the rows already done (kept
    // by a resumed batch) and empty ones for the work to come.
    SummaryWriter(std::string summaryPath, std::vector<std::optional<SummaryRow>> rows);
    ~SummaryWriter();
    SummaryWriter(const SummaryWriter&) = delete;
    SummaryWriter& operator=(const SummaryWriter&) = delete;

    // Starts SUMMARY.partial with the header and the kept rows at its front
    // (written whole under another name first, so that an earlier partial
    // summary is replaced only by one holding at least as much). False, with
    // `problem` set, when it cannot be written.
    bool start(std::string& problem);

    // The row at `position`; safe to call from several workers.
    void add(std::size_t position, SummaryRow row);

    // Once every row is in: replaces SUMMARY with the whole summary. False, with
    // `problem` set, when a write failed on the way.
    bool finish(std::string& problem);

    // Every row, in order; complete after finish().
    std::vector<SummaryRow> rows() const;

    std::string partialPath() const { return path_ + ".partial"; }

private:
    void writeReadyRows();  // with mutex_ held

    const std::string path_;
    mutable std::mutex mutex_;
    std::vector<std::optional<SummaryRow>> rows_;
    std::size_t written_ = 0;  // rows in the partial file
    std::FILE* file_ = nullptr;
    bool failed_ = false;
};

}  // namespace inspect
