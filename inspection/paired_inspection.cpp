#include "paired_inspection.h"

#include <exception>
#include <initializer_list>
#include <thread>
#include <vector>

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

// Hands what the shared steps report (they report only that the photograph was
// loaded and the frame made) to every call that goes on from them.
class SharedStepsObservers : public CallObserver {
public:
    SharedStepsObservers(std::initializer_list<CallObserver*> observers) : observers_(observers) {}
    void loaded(const cv::Mat& photograph) override {
        for (CallObserver* observer : observers_) observer->loaded(photograph);
    }
    void framed(cv::Size frameSize) override {
        for (CallObserver* observer : observers_) observer->framed(frameSize);
    }

private:
    std::vector<CallObserver*> observers_;
};

// Keeps what its mode asks of the loaded photograph in `kept`.
class PhotographKeeper : public CallObserver {
public:
    PhotographKeeper(KeptPhotograph& kept, int cropX, int cropY) : kept_(kept), cropX_(cropX), cropY_(cropY) {}
    void loaded(const cv::Mat& photograph) override { kept_.whole = photograph; }
    void framed(cv::Size) override {
        if (kept_.mode != KeptPhotograph::Mode::margins) return;
        const cv::Mat photograph = kept_.whole;
        kept_.leftMargin = photograph(cv::Rect(0, 0, cropX_, photograph.rows)).clone();
        kept_.topMargin = photograph(cv::Rect(cropX_, 0, photograph.cols - cropX_, cropY_)).clone();
        kept_.whole.release();
    }

private:
    KeptPhotograph& kept_;
    int cropX_;
    int cropY_;
};

// The settings-free steps on the photograph, for both calls, with the colour
// frame kept; an error is kept in the result, not raised.
SharedFrames sharedFrames(const std::string& imagePath, int cropX, int cropY, CallObserver& observer) {
    SharedFrames shared;
    try {
        searchFrame(imagePath, cropX, cropY, true, shared.frames, observer);
    } catch (...) {
        shared.error = std::current_exception();
    }
    return shared;
}

// Goes on from the shared steps with `call`'s settings into `trace`, which then
// holds the step that raised, if one did.
void locateFrom(const SharedFrames& shared, InspectionCall call, CallTrace& trace) {
    DiscFrames frames;
    try {
        locateDisc(shared, settingsOf(call), frames, trace);
    } catch (const std::exception&) {
        // The trace holds the step that raised.
    }
}

}  // namespace

const LocatorSettings& settingsOf(InspectionCall call) {
    return call == InspectionCall::findcircles ? findcirclesSettings : getscoreSettings;
}

PairTrace locateBoth(const std::string& imagePath, int cropX, int cropY) {
    PairTrace traces;
    PhotographKeeper keeper(traces.photograph, cropX, cropY);
    SharedStepsObservers observers{&traces.findcircles, &traces.getscore, &keeper};
    const SharedFrames shared = sharedFrames(imagePath, cropX, cropY, observers);
    locateFrom(shared, InspectionCall::findcircles, traces.findcircles);
    locateFrom(shared, InspectionCall::getscore, traces.getscore);
    return traces;
}

CallTrace locateOne(InspectionCall call, const std::string& imagePath, int cropX, int cropY) {
    CallTrace trace;
    const SharedFrames shared = sharedFrames(imagePath, cropX, cropY, trace);
    locateFrom(shared, call, trace);
    return trace;
}

void inspectBoth(const FindcirclesRequest& findcirclesRequest, const GetscoreRequest& getscoreRequest,
                 InspectionResult& found, InspectionResult& scored, Continuations continuations,
                 PairTrace* trace) noexcept {
    resetRecord(found);
    resetRecord(scored);
    CallObserver& findcirclesObserver = trace != nullptr ? trace->findcircles : unobserved();
    CallObserver& getscoreObserver = trace != nullptr ? trace->getscore : unobserved();
    if (findcirclesRequest.imagePath != getscoreRequest.imagePath ||
        findcirclesRequest.cropX != getscoreRequest.cropX || findcirclesRequest.cropY != getscoreRequest.cropY) {
        absorbingErrors([&] { findcircles(findcirclesRequest, found, findcirclesObserver); });
        absorbingErrors([&] { getscore(getscoreRequest, scored, getscoreObserver); });
        return;
    }
    SharedFrames shared;
    if (trace != nullptr) {
        // Only the margins are kept: the rest of the photograph is in the flipped
        // colour frame, which the shared steps hold anyway.
        trace->photograph.mode = KeptPhotograph::Mode::margins;
        PhotographKeeper keeper(trace->photograph, findcirclesRequest.cropX, findcirclesRequest.cropY);
        SharedStepsObservers observers{&trace->findcircles, &trace->getscore, &keeper};
        shared =
            sharedFrames(findcirclesRequest.imagePath, findcirclesRequest.cropX, findcirclesRequest.cropY, observers);
        trace->flippedColourFrame = shared.frames.flippedColourFrame;
    } else {
        shared = sharedFrames(findcirclesRequest.imagePath, findcirclesRequest.cropX, findcirclesRequest.cropY,
                              unobserved());
    }
    // Side by side, each part reports to an observer of its own.
    const auto findcirclesPart = [&] {
        absorbingErrors([&] { findcircles(findcirclesRequest, found, findcirclesObserver, &shared); });
    };
    const auto getscorePart = [&] {
        absorbingErrors([&] { getscore(getscoreRequest, scored, getscoreObserver, &shared); });
    };
    // After an error of the shared steps both parts are short: no thread for them.
    if (continuations == Continuations::sideBySide && !shared.error) {
        std::thread findcirclesThread;
        try {
            findcirclesThread = std::thread(findcirclesPart);
        } catch (...) {
            findcirclesPart();  // no thread to be had
        }
        getscorePart();
        if (findcirclesThread.joinable()) {
            findcirclesThread.join();
        }
        return;
    }
    findcirclesPart();
    getscorePart();
}

}  // namespace quenlar
