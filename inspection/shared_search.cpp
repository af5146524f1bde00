/*
 * Splits a disc search into a part run once per photograph and a part run with each call's
 * settings. searchFrameOnce stores the frames, trace and any exception in one object;
 * continueLocate hands these to a call's own objects and finishes with checkDisc. locateFor picks
 * between that and a full search.
 */
#include "shared_search.h"

namespace quenlar {

SharedSearch searchFrameOnce(const std::string& imagePath, int cropX, int cropY,
                             const KeptPhotograph::Mode* keep) {
    SharedSearch shared;
    shared.kept = keep != nullptr;
    if (keep != nullptr) shared.photograph.mode = *keep;
    try {
        searchFrame(imagePath, cropX, cropY, true, shared.frames, &shared.trace,
                    keep != nullptr ? &shared.photograph : nullptr);
    } catch (...) {
        // Whatever searchFrame had filled in before raising stays in the result beside the error.
        shared.error = std::current_exception();
    }
    return shared;
}

LocateOutcome continueLocate(const SharedSearch& shared, const LocatorSettings& settings,
                             DiscFrames& frames, CallTrace* trace) {
    if (trace != nullptr) {
        trace->end = shared.trace.end;
        trace->frameSize = shared.trace.frameSize;
    }
    frames.smoothedGreyFrame = shared.frames.smoothedGreyFrame;
    if (settings.cropSource == CropSource::flippedColourFrame) {
        // Shares pixels rather than copying, so captions drawn on a square cut from this frame
        // show in the shared one too.
        frames.flippedColourFrame = shared.frames.flippedColourFrame;
    }
    frames.firstCircles = shared.frames.firstCircles;
    frames.greyConversionBegun = shared.frames.greyConversionBegun;
    if (shared.error) {
        std::rethrow_exception(shared.error);
    }
    return checkDisc(settings, frames, trace);
}

LocateOutcome locateFor(const std::string& imagePath, int cropX, int cropY, const SharedSearch* shared,
                        const LocatorSettings& settings, DiscFrames& frames, CallTrace* trace) {
    if (shared != nullptr) {
        return continueLocate(*shared, settings, frames, trace);
    }
    return locateDisc(imagePath, cropX, cropY, settings, frames, trace);
}

}  // namespace quenlar
