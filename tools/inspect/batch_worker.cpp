// quenlar-inspect batch-worker: one of batch's worker processes, not for
// people. It takes the batch's settings as its arguments, then does the
// photographs the batch sends on standard input, one at a time, answering each
// with its row on its channel (worker_messages.h), until that input ends. Its
// standard output is the batch's standard error.
#include "batch_worker.h"

#include "file_problem.h"
#include "library.h"
#include "number_from_text.h"
#include "photograph_row.h"
#include "process.h"
#include "subcommands.h"
#include "usage_error.h"
#include "worker_memory.h"
#include "worker_messages.h"

#include <opencv2/core.hpp>

namespace inspect {

namespace {

bool flagFrom(const std::string& text) { return text == "1"; }

}  // namespace

std::vector<std::string> batchWorkerArguments(const BatchSettings& settings, std::size_t photoCount, unsigned threads) {
    return {batchWorkerName,
            settings.outDir,
            std::to_string(photoCount),
            std::to_string(settings.cropX),
            std::to_string(settings.cropY),
            settings.saveFrame ? "1" : "0",
            settings.viaExports ? "1" : "0",
            std::to_string(threads)};
}

int runBatchWorker(const std::vector<std::string>& args) {
    BatchSettings settings;
    std::size_t photoCount = 0;
    int threads = 0;
    if (args.size() != 7 || !numberFromText(args[1], photoCount) || !numberFromText(args[2], settings.cropX) ||
        !numberFromText(args[3], settings.cropY) || !numberFromText(args[6], threads) || threads < 1) {
        throw UsageError("this subcommand is batch's own");
    }
    settings.outDir = args[0];
    settings.saveFrame = flagFrom(args[4]);
    settings.viaExports = flagFrom(args[5]);
    if (!process::takeChannel()) throw UsageError("this subcommand is batch's own");
    process::endWithParent();
    cv::setNumThreads(threads);
    platform::keepFreedBuffersForReuse();
    if (settings.viaExports) {
        // A library that cannot be loaded fails every photograph alike: the
        // batch stops on it rather than give each one a crashed row.
        try {
            library();
        } catch (const UsageError& error) {
            process::sendToBatch(unableMessage(error.what()));
            return 1;
        }
    }

    std::string received;
    for (;;) {
        std::vector<std::string> fields;
        while (!takeMessage(received, fields)) {
            if (!process::readStandardInput(received)) return 0;  // the batch has no more work
        }
        WorkerJob job;
        if (!jobFromMessage(fields, job)) throw UsageError("a message from the batch is not a job");
        if (!process::sendToBatch(takenMessage())) return 1;
        SummaryRow row;
        {
            // The decoders' own complaints (libpng's, libjpeg's) on a damaged
            // photograph; its row and explain document say why in words.
            const QuietStderr quiet;
            row = photographRow(settings, job.photo, job.index, photoCount, job.caption1, job.caption2);
        }
        if (!process::sendToBatch(rowMessage(row))) return 1;
    }
}

}  // namespace inspect
