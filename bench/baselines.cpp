/*
 * Runs the reference chain for each export, writing files through cv::imwrite and sorting the
 * elapsed time by kind of work. An entry point builds a TimedHooks, whose clock starts there, and
 * hands its hooks to the chain; when the chain reports a finished kind of work, the time since the
 * previous report goes to that field of the caller's PhaseTimes. The calls that return a
 * CallOutcome then copy it out of the chain's record.
 */
#include "baselines.h"

#include "reference_chain.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <chrono>
#include <cstring>
#include <vector>

namespace bench {
namespace {

// Adds the time since the previous lap to one phase; reads no clock when there
// is nowhere to put the time.
class Laps {
public:
    explicit Laps(PhaseTimes* phases) : phases_(phases) {
        if (phases_ != nullptr) last_ = std::chrono::steady_clock::now();
    }
    void lap(double PhaseTimes::*phase) {
        if (phases_ == nullptr) return;
        const auto now = std::chrono::steady_clock::now();
        // Adds rather than assigns, so work reported twice sums up, and a PhaseTimes reused for a
        // second call would carry both. Laps ending 12 ms and 15 ms after the start charge 12 ms
        // and 3 ms.
        phases_->*phase += std::chrono::duration<double, std::milli>(now - last_).count();
        last_ = now;
    }

private:
    PhaseTimes* phases_;
    std::chrono::steady_clock::time_point last_;
};

// What the benchmarks add to the reference chain: real files written with
// cv::imwrite, and the time of each kind of work when there is somewhere to put it.
struct TimedHooks {
    Laps laps;
    reference_chain::Hooks hooks;

    explicit TimedHooks(PhaseTimes* phases) : laps(phases) {
        hooks.write = [](const std::string& path, const cv::Mat& image) { return cv::imwrite(path, image); };
        if (phases == nullptr) return;
        hooks.done = [this](reference_chain::Work work) {
            switch (work) {
                case reference_chain::Work::decode: laps.lap(&PhaseTimes::decode); break;
                case reference_chain::Work::prepare: laps.lap(&PhaseTimes::prepare); break;
                case reference_chain::Work::search: laps.lap(&PhaseTimes::search); break;
                case reference_chain::Work::finish: laps.lap(&PhaseTimes::finish); break;
                case reference_chain::Work::encode: laps.lap(&PhaseTimes::encode); break;
            }
        };
    }
    // The done hook holds this object's address, so a copy's hook would still drive the laps of
    // the original.
    TimedHooks(const TimedHooks&) = delete;
    TimedHooks& operator=(const TimedHooks&) = delete;
};

// The record's fields, as the chain gives its bytes.
CallOutcome outcomeOf(const reference_chain::Outcome& outcome) {
    CallOutcome fields;
    // The record is raw bytes with status at 0, score at 8 and radius at 24, so it must hold at
    // least 28 bytes; memcpy reads them without asking for alignment.
    std::memcpy(&fields.status, outcome.record.data() + 0, sizeof fields.status);
    std::memcpy(&fields.score, outcome.record.data() + 8, sizeof fields.score);
    std::memcpy(&fields.radius, outcome.record.data() + 24, sizeof fields.radius);
    return fields;
}

}  // namespace

CallOutcome baselineFindcircles(const std::string& imagePath, const std::string& outputPath,
                                const std::string& framePath, int saveFrame, const std::string& caption1,
                                const std::string& caption2, int cropX, int cropY, int halfSize, PhaseTimes* phases) {
    TimedHooks timed(phases);
    reference_chain::LocatorTrace trace;
    // The fields are filled by position: the two captions, or cropX and cropY, share a type, so a
    // swapped pair would still compile.
    const reference_chain::FindcirclesCall call{imagePath, outputPath, framePath, saveFrame, caption1,
                                                caption2,  cropX,      cropY,     halfSize};
    return outcomeOf(reference_chain::findcircles(call, trace, timed.hooks));
}

CallOutcome baselineGetscore(const std::string& imagePath, const std::string& outputPath, int captionNumber, int cropX,
                             int cropY, PhaseTimes* phases) {
    TimedHooks timed(phases);
    reference_chain::LocatorTrace trace;
    const reference_chain::GetscoreCall call{imagePath, outputPath, captionNumber, cropX, cropY};
    return outcomeOf(reference_chain::getscore(call, trace, timed.hooks));
}

void baselineGetStruct1(const std::string& imagePath, const std::string& outputPath, PhaseTimes* phases) {
    TimedHooks timed(phases);
    std::vector<cv::Vec3f> circles;
    reference_chain::getStruct1(imagePath, outputPath, circles, timed.hooks);
}

}  // namespace bench
