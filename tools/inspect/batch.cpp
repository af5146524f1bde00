// quenlar-inspect batch: findcircles and score on many photographs with parallel
// workers, and summary.csv in input order.
#include "arguments.h"
#include "batch_report.h"
#include "failure_log_tail.h"
#include "inspect_photograph.h"
#include "json.h"
#include "library.h"
#include "output_folder.h"
#include "progress.h"
#include "subcommands.h"
#include "summary_csv.h"
#include "usage_error.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

namespace inspect {

namespace fs = std::filesystem;

int runBatch(const std::vector<std::string>& args) {
    BatchSettings settings;
    std::int32_t jobs = 0;
    const Command command{
        "batch",
        {"PHOTO"},
        true,
        "Runs findcircles and score on every PHOTO with parallel workers and writes\n"
        "DIR/summary.csv in input order: photo, findcircles_status, radius, score_status,\n"
        "score, written (the files written into DIR, separated by ';'). The outputs of\n"
        "photograph number I are DIR/I-NAME-closeup.png, -frame.png and -score.png; the\n"
        "close-up has half size 500 and empty captions, the score caption is I.",
        {{"--out", "DIR", &settings.outDir, true, "folder of the outputs and summary.csv, made if missing"},
         {"--jobs", "N", &jobs, false, "number of parallel workers, 0 for one per processor"},
         {"--save-frame", nullptr, &settings.saveFrame, false, "findcircles saves the frame on success too"},
         {"--crop-x", "N", &settings.cropX, false, "columns cut off at the left of every photograph"},
         {"--crop-y", "N", &settings.cropY, false, "rows cut off at the top of every photograph"}},
        "Prints {\"photos\": N, \"succeeded\": S, \"failed\": F, \"summary\": CSV}, where a\n"
        "photograph succeeded when both jobs gave status 1. Exits 0 when none failed, 1 when\n"
        "some did or the summary cannot be written, 2 on a usage error."};
    std::vector<std::string> photos;
    if (!parseArguments(command, args, photos)) return 0;
    requireAtLeast("--jobs", jobs, 0);
    if (jobs == 0) jobs = static_cast<std::int32_t>(std::max(1u, std::thread::hardware_concurrency()));
    library();  // a library that cannot be loaded is a usage error before any work
    const std::string& outDir = settings.outDir;

    std::error_code error;
    fs::create_directories(outDir, error);
    if (!fs::is_directory(outDir)) {
        std::fprintf(stderr, "%s: batch: cannot make the folder %s\n", programName, outDir.c_str());
        return 1;
    }
    const FailureLogMark logMark = markFailureLog();

    // Numbered names keep photographs of the same name in different folders apart.
    const int digits = static_cast<int>(std::to_string(photos.size()).size());
    auto outputName = [&](std::size_t index, const char* suffix) {
        char number[16];
        std::snprintf(number, sizeof number, "%0*zu", digits, index + 1);
        return std::string(number) + "-" + fs::path(photos[index]).stem().string() + suffix;
    };

    std::vector<SummaryRow> rows(photos.size());
    std::atomic<std::size_t> next{0};
    Progress progress(photos.size());
    auto work = [&] {
        for (std::size_t i = next++; i < photos.size(); i = next++) {
            const std::string names[] = {outputName(i, "-closeup.png"), outputName(i, "-frame.png"),
                                         outputName(i, "-score.png")};
            std::string paths[3];
            for (int k = 0; k < 3; ++k) {
                paths[k] = inFolder(outDir, names[k]);
                std::error_code ignored;
                fs::remove(paths[k], ignored);  // what exists afterwards was written now
            }
            PhotoJob job;
            job.photo = photos[i];
            job.index = i;
            job.closeUpPath = paths[0];
            job.framePath = paths[1];
            job.scorePath = paths[2];
            const PhotoRecords records = inspectPhotograph(settings, job);
            SummaryRow& row = rows[i];
            row.index = i;
            row.photo = photos[i];
            row.findcirclesStatus = records.found.status;
            row.radius = records.found.radius;
            row.scoreStatus = records.scored.status;
            row.score = records.scored.score;
            for (int k = 0; k < 3; ++k) {
                std::error_code ignored;
                if (fs::is_regular_file(paths[k], ignored)) row.written.push_back(names[k]);
            }
            progress.finishedOne();
        }
    };
    const std::size_t workers = std::min<std::size_t>(static_cast<std::size_t>(jobs), photos.size());
    std::vector<std::thread> threads;
    for (std::size_t w = 1; w < workers; ++w) threads.emplace_back(work);
    work();
    for (std::thread& thread : threads) thread.join();

    const std::string summaryPath = inFolder(outDir, "summary.csv");
    std::ofstream summary(summaryPath, std::ios::binary | std::ios::trunc);
    summary << summaryHeader;
    std::size_t succeeded = 0;
    for (const SummaryRow& row : rows) {
        summary << summaryLine(row);
        if (row.succeeded()) ++succeeded;
    }
    summary.close();
    if (!summary) {
        std::fprintf(stderr, "%s: batch: cannot write %s\n", programName, summaryPath.c_str());
        return 1;
    }
    writeBatchReport(rows, outDir, "report.html", failureLogLinesSince(logMark));
    const std::size_t failed = photos.size() - succeeded;
    printLine("{\"photos\": " + std::to_string(photos.size()) + ", \"succeeded\": " + std::to_string(succeeded) +
              ", \"failed\": " + std::to_string(failed) + ", \"summary\": " + jsonString(summaryPath) + "}");
    return failed == 0 ? 0 : 1;
}

}  // namespace inspect
