// The batch's stderr line for each photograph that cannot be read or whose
// outputs cannot be written, as it is done, in the single-photograph
// subcommands' words ("quenlar-inspect: batch: cannot read 'x.png': no such
// file"), above the progress line. A day of thousands of them gets the first
// ones and then a count: the summary has a row for every one.
#pragma once

#include "progress.h"
#include "summary_csv.h"

#include <cstddef>
#include <string>

namespace inspect {

class FileProblemLines {
public:
    // Lines said after this many are counted instead.
    static constexpr std::size_t shown = 20;

    // For the photographs of a batch of `photoCount` writing into `outDir`.
    FileProblemLines(std::string outDir, std::size_t photoCount);

    // The line for `row`, when its photograph could not be read or an output
    // of it not written.
    void photographDone(const SummaryRow& row, Progress& progress);

    // The count of the lines not said, when there were any.
    void finish(Progress& progress);

private:
    const std::string outDir_;
    const std::size_t photoCount_;
    std::size_t problems_ = 0;
};

}  // namespace inspect
