#include "paired_inspection.h"

#include "result_record.h"

#include <exception>
#include <thread>

namespace quenlar {
namespace {

// As at the C boundary: an error that a call itself lets pass (before
// findcircles' grey conversion, anywhere in getscore) leaves its record as it
// then stands.
template <typename Call>
void absorbingErrors(Call&& call) noexcept {
    try {
        call();
    } catch (...) {
    }
}

// Goes on from the shared steps with `call`'s settings into `trace`, which then
// holds the step that raised, if one did.
void continueSearch(const SharedSearch& shared, InspectionCall call, CallTrace& trace) {
    DiscFrames frames;
    try {
        continueLocate(shared, settingsOf(call), frames, &trace);
    } catch (const std::exception&) {
        // The trace holds the step that raised.
    }
}

}  // namespace

const LocatorSettings& settingsOf(InspectionCall call) {
    return call == InspectionCall::closeUp ? findcirclesSettings : getscoreSettings;
}

PairTrace searchBoth(const std::string& imagePath, int cropX, int cropY) {
    const KeptPhotograph::Mode whole = KeptPhotograph::Mode::whole;
    const SharedSearch shared = searchFrameOnce(imagePath, cropX, cropY, &whole);
    PairTrace traces;
    continueSearch(shared, InspectionCall::closeUp, traces.closeUp);
    continueSearch(shared, InspectionCall::score, traces.score);
    traces.photograph = shared.photograph;
    return traces;
}

CallTrace searchOne(InspectionCall call, const std::string& imagePath, int cropX, int cropY) {
    const SharedSearch shared = searchFrameOnce(imagePath, cropX, cropY);
    CallTrace trace;
    continueSearch(shared, call, trace);
    return trace;
}

void inspectBoth(const CloseUpRequest& closeUp, const ScoreRequest& score,
                 InspectionResult& found, InspectionResult& scored,
                 Continuations continuations, WrittenImages* written, PairTrace* trace) noexcept {
    resetRecord(found);
    resetRecord(scored);
    CallTrace* closeUpTrace = trace != nullptr ? &trace->closeUp : nullptr;
    CallTrace* scoreTrace = trace != nullptr ? &trace->score : nullptr;
    if (closeUp.imagePath != score.imagePath || closeUp.cropX != score.cropX ||
        closeUp.cropY != score.cropY) {
        absorbingErrors([&] { findDiscCloseUp(closeUp, found, nullptr, nullptr, closeUpTrace); });
        absorbingErrors([&] { scoreDiscSharpness(score, scored, nullptr, nullptr, scoreTrace); });
        return;
    }
    // Only the margins are kept: the rest of the photograph is in the flipped
    // colour frame, which the shared steps hold anyway.
    const KeptPhotograph::Mode margins = KeptPhotograph::Mode::margins;
    SharedSearch shared = searchFrameOnce(closeUp.imagePath, closeUp.cropX, closeUp.cropY,
                                          trace != nullptr ? &margins : nullptr);
    if (trace != nullptr) {
        trace->photograph = shared.photograph;
        trace->flippedColourFrame = shared.frames.flippedColourFrame;
    }
    // Side by side, each part sets fields of `written` and has a trace of its own.
    const auto closeUpPart = [&] {
        absorbingErrors([&] { findDiscCloseUp(closeUp, found, &shared, written, closeUpTrace); });
    };
    const auto scorePart = [&] {
        absorbingErrors([&] { scoreDiscSharpness(score, scored, &shared, written, scoreTrace); });
    };
    // After an error of the shared steps both parts are short: no thread for them.
    if (continuations == Continuations::sideBySide && !shared.error) {
        std::thread closeUpThread;
        try {
            closeUpThread = std::thread(closeUpPart);
        } catch (...) {
            closeUpPart();  // no thread to be had
        }
        scorePart();
        if (closeUpThread.joinable()) {
            closeUpThread.join();
        }
        return;
    }
    closeUpPart();
    scorePart();
}

}  // namespace quenlar
