/*
 * Decodes a photograph once and continues the locators from that shared search, so that each
 * CallTrace tells where its call ended. The traces serve two ends: naming the reason of a failed
 * export call, and putting the photograph back together from frame, margins and overdrawn pixels.
 */
#include "photograph_search.h"

#include "close_up.h"
#include "disc_locator.h"

#include <exception>

namespace inspect {

namespace {

// The frames are dropped on return, which leaves the trace as the only result. Catching here also
// lets the second locator run after the first has thrown.
void continueSearch(const quenlar::SharedSearch& shared, const quenlar::LocatorSettings& settings,
                    quenlar::CallTrace& trace) {
    quenlar::DiscFrames frames;
    try {
        quenlar::continueLocate(shared, settings, frames, &trace);
    } catch (const std::exception&) {
        // The trace holds the step that raised.
    }
}

}  // namespace

quenlar::PairTrace searchPhotograph(const std::string& photo, std::int32_t cropX, std::int32_t cropY) {
    const quenlar::KeptPhotograph::Mode whole = quenlar::KeptPhotograph::Mode::whole;
    const quenlar::SharedSearch shared = quenlar::searchFrameOnce(photo, cropX, cropY, &whole);
    quenlar::PairTrace traces;
    continueSearch(shared, quenlar::findcirclesSettings, traces.closeUp);
    continueSearch(shared, quenlar::getscoreSettings, traces.score);
    traces.photograph = shared.photograph;
    return traces;
}

cv::Mat photographAsTaken(const quenlar::PairTrace& traces, std::int32_t cropX, std::int32_t cropY) {
    const quenlar::KeptPhotograph& kept = traces.photograph;
    if (!kept.whole.empty() || traces.flippedColourFrame.empty()) return kept.whole;
    const cv::Mat& frame = traces.flippedColourFrame;
    // With a frame of 1000 rows and a cropY of 20 the photograph has 1020 rows, and the frame
    // fills rows 20 to 1019.
    cv::Mat photograph(frame.rows + cropY, frame.cols + cropX, frame.type());
    if (cropX > 0) kept.leftMargin.copyTo(photograph(cv::Rect(0, 0, cropX, photograph.rows)));
    if (cropY > 0) kept.topMargin.copyTo(photograph(cv::Rect(cropX, 0, frame.cols, cropY)));
    // The view shares the photograph's pixels. cv::flip allocates a new destination only when size
    // or type differ, so it writes straight into the photograph here.
    cv::Mat view = photograph(cv::Rect(cropX, cropY, frame.cols, frame.rows));
    cv::flip(frame, view, 0);
    // What the calls drew on the frame (score's captions) goes back as it was,
    // turned upside down as the rest of the frame.
    for (const quenlar::CallTrace* trace : {&traces.closeUp, &traces.score}) {
        if (trace->pixelsBefore.empty()) continue;
        const cv::Rect& area = trace->drawnOver;
        // Rows mirror within the frame: in 1000 rows, an area at y 100 of height 50 covers rows
        // 100 to 149 and lands on 850 to 899. This must follow the flip of the whole frame, which
        // would otherwise overwrite it.
        cv::Mat under = view(cv::Rect(area.x, frame.rows - area.y - area.height, area.width, area.height));
        cv::flip(trace->pixelsBefore, under, 0);
    }
    return photograph;
}

bool photographSize(const quenlar::PairTrace& traces, std::int32_t cropX, std::int32_t cropY, cv::Size& size) {
    if (!traces.photograph.whole.empty()) {
        size = traces.photograph.whole.size();
        return true;
    }
    if (traces.flippedColourFrame.empty()) return false;
    size = cv::Size(traces.flippedColourFrame.cols + cropX, traces.flippedColourFrame.rows + cropY);
    return true;
}

Reason reasonAfterExport(const InspectionResult& record, const quenlar::CallTrace& searched,
                         bool findcircles, std::int32_t halfSize) {
    if (record.status == 1) return Reason::completed;
    // A search that stopped explains the failure by itself, so the later steps are considered only
    // after an accepted disc.
    if (searched.end != Reason::completed) return searched.end;
    if (findcircles) {
        try {
            // The side itself is not needed, only whether computing it throws.
            quenlar::closeUpSide(halfSize);
        } catch (const std::exception&) {
            return Reason::sizeInvalid;
        }
    }
    return Reason::writeFailed;
}

Reason exportCallReason(const InspectionResult& record, const std::string& photo, std::int32_t cropX,
                        std::int32_t cropY, bool findcircles, std::int32_t halfSize) {
    // Tested before the search so that a successful call costs no second decoding.
    if (record.status == 1) return Reason::completed;
    const quenlar::SharedSearch shared = quenlar::searchFrameOnce(photo, cropX, cropY);
    quenlar::CallTrace trace;
    continueSearch(shared, findcircles ? quenlar::findcirclesSettings : quenlar::getscoreSettings, trace);
    return reasonAfterExport(record, trace, findcircles, halfSize);
}

}  // namespace inspect
