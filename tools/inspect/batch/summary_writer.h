// Writes a batch's summary as the work goes: each row reaches SUMMARY.partial
// the moment its photograph is done, in whatever order the photographs finish,
// with its input position (summary_csv.h); when the last row is in, the whole
// summary in input order replaces SUMMARY.partial and is renamed to SUMMARY,
// each step on the disk before the next. A batch killed at any moment leaves
// every finished row in SUMMARY.partial (a last row possibly cut short) and any
// earlier SUMMARY untouched.
#pragma once

#include "summary_csv.h"

#include <atomic>
#include <cstddef>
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

    // Starts SUMMARY.partial with the header and every kept row (written whole
    // under another name first, so that an earlier partial summary is replaced
    // only by one holding every row this run keeps of it). False, with
    // `problem` set, when it cannot be written.
    bool start(std::string& problem);

    // Writes the row of the shard's photograph at `position` into SUMMARY.partial
    // before it returns. False when that write fails, and for every row after
    // it: the first failure's cause is in `writeProblem()`. Safe to call from
    // several threads.
    bool add(std::size_t position, SummaryRow row);

    // The rows whose lines are whole in SUMMARY.partial, the kept ones
    // included: an atomic read, safe in a signal handler.
    std::size_t rowsKept() const { return kept_.load(); }

    // Rows of the summary, done or not.
    std::size_t rowCount() const { return rows_.size(); }

    // Once every row is in: replaces SUMMARY with the whole summary. False, with
    // `problem` set, when a write failed on the way.
    bool finish(std::string& problem);

    // Every row there is, in order; complete after finish().
    std::vector<SummaryRow> rows() const;

    std::string partialPath() const { return path_ + ".partial"; }
    std::string writeProblem() const;

private:
    const std::string path_;
    mutable std::mutex mutex_;
    std::vector<std::optional<SummaryRow>> rows_;
    std::atomic<std::size_t> kept_{0};
    int file_ = -1;        // SUMMARY.partial, appended to
    std::string problem_;  // of the first failed write
};

}  // namespace inspect
