/*
 * Carries one call from locating the disc to the written files, keeping the record and an optional
 * trace up to date on the way. locateFor fills the local frames, from which the close-up is made
 * and the grey frame saved. Standard exceptions raised once the grey conversion has begun end in
 * answerFailure.
 */
#include "findcircles_call.h"

#include "close_up.h"
#include "disc_locator.h"
#include "failure_log.h"
#include "image_file_write.h"
#include "output_write.h"
#include "shared_search.h"

#include <exception>

namespace quenlar {

void findDiscCloseUp(const CloseUpRequest& request, InspectionResult& record,
                     const SharedSearch* shared, WrittenImages* written, CallTrace* trace) {
    DiscFrames frames;
    const auto frameSaved = [&](bool saved) {
        if (saved && written != nullptr) written->frame = frames.smoothedGreyFrame;
    };
    try {
        const LocateOutcome outcome = locateFor(request.imagePath, request.cropX, request.cropY,
                                                shared, findcirclesSettings, frames, trace);
        // With no circle the frame is saved whatever saveFrame says; after a failed retry, only on
        // request. Both returns leave radius and status as they were.
        if (outcome == LocateOutcome::noCircle) {
            frameSaved(writeImageFile(request.framePath, frames.smoothedGreyFrame));
            return;
        }
        if (outcome == LocateOutcome::retryFailed) {
            if (request.saveFrame == 1) {
                frameSaved(writeImageFile(request.framePath, frames.smoothedGreyFrame));
            }
            return;
        }
        record.radius = frames.roundedRadius;

        // Each end is noted ahead of its step, so a throw there leaves the trace already naming
        // it.
        noteEnd(trace, CallEnd::sizeInvalid);
        const int side = closeUpSide(request.halfSize);
        noteEnd(trace, CallEnd::writeFailed);
        const cv::Mat closeUp =
            makeCloseUp(frames.discSquare, side, request.caption1, request.caption2);
        writeOutput(request.outputPath, closeUp);
        if (written != nullptr) written->closeUp = closeUp;
        if (request.saveFrame == 1) {
            writeOutput(request.framePath, frames.smoothedGreyFrame);
            frameSaved(true);
        }
        record.status = 1;
        noteEnd(trace, CallEnd::completed);
    } catch (const std::exception&) {
        if (!frames.greyConversionBegun) {
            throw;  // loading, margins or flip: nothing to log, no frame to save
        }
        frames.discSquare.release();
        answerFailure(request.framePath, frames.smoothedGreyFrame);
    }
}

}  // namespace quenlar
