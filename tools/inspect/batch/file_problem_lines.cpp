/*
 * Turns finished rows into messages about unreadable or unwritable files, said through Progress so
 * that they do not break up its line. One counter is shared by photographDone, which stops
 * speaking past the limit but goes on counting, and finish, which belongs after the last row.
 */
#include "file_problem_lines.h"

#include "file_problem.h"
#include "output_folder.h"
#include "output_names.h"
#include "usage_error.h"

#include <utility>
#include <vector>

namespace inspect {

FileProblemLines::FileProblemLines(std::string outDir, std::size_t photoCount)
    : outDir_(std::move(outDir)), photoCount_(photoCount) {}

void FileProblemLines::photographDone(const SummaryRow& row, Progress& progress) {
    const bool unreadable = row.findcirclesReason == Reason::unreadable;
    const bool writeFailed = row.findcirclesReason == Reason::writeFailed || row.scoreReason == Reason::writeFailed;
    if (!unreadable && !writeFailed) return;
    // Counted before it is compared, so the 20th problem is still said and the 21st is not; with
    // 25 problems, finish reports 5 more.
    if (++problems_ > shown) return;
    const OutputNames names = outputNames(row.photo, row.index, photoCount_);
    std::vector<std::string> outputs, written;
    for (const std::string* name : names.all()) outputs.push_back(inFolder(outDir_, *name));
    for (const std::string& name : row.written) written.push_back(inFolder(outDir_, name));
    const std::string problem = callFilesProblem(row.photo, unreadable, writeFailed, outputs, written);
    if (!problem.empty()) progress.say(std::string(programName) + ": batch: " + problem);
}

void FileProblemLines::finish(Progress& progress) {
    if (problems_ <= shown) return;
    const std::size_t more = problems_ - shown;
    progress.say(std::string(programName) + ": batch: " + std::to_string(more) + " more photograph" +
                 (more == 1 ? "" : "s") + " that cannot be read or written; the summary names each with its reason");
}

}  // namespace inspect
