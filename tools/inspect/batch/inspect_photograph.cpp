/*
 * Runs both inspection calls on one photograph by one of two routes that fill the same
 * PhotoRecords. Through the exports the calls run in turn, and the library's stages search again
 * only when a status is not 1. Otherwise one inspectBoth call fills the records, images and trace
 * together, and the reasons are read from the trace.
 */
#include "inspect_photograph.h"

#include "library.h"
#include "export_reason.h"

namespace inspect {

PhotoRecords inspectPhotograph(const BatchSettings& settings, const PhotoJob& job) {
    PhotoRecords records;
    const std::int32_t captionNumber = static_cast<std::int32_t>(job.index + 1);
    const std::int32_t saveFrame = settings.saveFrame ? 1 : 0;
    if (settings.viaExports) {
        const Library& exports = library();
        records.found = exports.findcircles(job.photo.c_str(), nullptr, nullptr, job.closeUpPath.c_str(),
                                            job.framePath.c_str(), saveFrame, job.caption1.c_str(),
                                            job.caption2.c_str(), settings.cropX, settings.cropY,
                                            settings.halfSize);
        records.scored = exports.getscore(job.photo.c_str(), nullptr, nullptr, job.scorePath.c_str(),
                                          captionNumber, settings.cropX, settings.cropY);
        // These reasons stand only when both statuses are 1. If either call failed, both are
        // worked out again below from its record and its half of the trace.
        records.findcirclesReason = records.scoreReason = Reason::completed;
        if (records.found.status != 1 || records.scored.status != 1) {
            records.trace = quenlar::searchBoth(job.photo, settings.cropX, settings.cropY);
            records.findcirclesReason =
                reasonAfterExport(records.found, records.trace.closeUp, InspectionCall::closeUp, settings.halfSize);
            records.scoreReason = reasonAfterExport(records.scored, records.trace.score, InspectionCall::score, settings.halfSize);
            // Where the calls themselves ended, as the traces of one decode say.
            records.trace.closeUp.end = records.findcirclesReason;
            records.trace.score.end = records.scoreReason;
        }
        return records;
    }
    // The braces fill the request by position, so neighbouring strings or numbers put in the wrong
    // order would still compile.
    const quenlar::CloseUpRequest closeUp{job.photo,    job.closeUpPath,    job.framePath,
                                          saveFrame,    job.caption1,       job.caption2,
                                          settings.cropX, settings.cropY,   settings.halfSize};
    const quenlar::ScoreRequest score{job.photo, job.scorePath, captionNumber, settings.cropX,
                                      settings.cropY};
    quenlar::inspectBoth(closeUp, score, records.found, records.scored,
                         quenlar::Continuations::sideBySide, &records.images, &records.trace);
    records.findcirclesReason = records.trace.closeUp.end;
    records.scoreReason = records.trace.score.end;
    // Both calls must have succeeded before these are dropped: when either fails, photographRow
    // hands the trace on for the explain files.
    if (records.found.status == 1 && records.scored.status == 1) {
        records.trace.flippedColourFrame.release();
        records.trace.photograph = quenlar::KeptPhotograph{};
    }
    return records;
}

}  // namespace inspect
