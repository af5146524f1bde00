/*
 * Gives the photograph's pixels, size and frame mapping from what the searches keep of it. A
 * photograph kept whole is used directly; otherwise the flipped frame is turned back and the kept
 * margins and saved pixels are put in place.
 */
#include "photograph_as_taken.h"

namespace inspect {

cv::Mat photographAsTaken(const quenlar::PairTrace& traces, std::int32_t cropX, std::int32_t cropY) {
    const quenlar::KeptPhotograph& kept = traces.photograph;
    if (!kept.whole.empty() || traces.flippedColourFrame.empty()) return kept.whole;
    const cv::Mat& frame = traces.flippedColourFrame;
    const quenlar::FrameGeometry geometry{cropX, cropY, frame.rows};
    cv::Mat photograph(frame.rows + cropY, frame.cols + cropX, frame.type());
    // The left margin has the full height and the top one starts to its right, so the corner comes
    // from the left margin: with cropX 40 the top strip begins at column 40.
    if (cropX > 0) kept.leftMargin.copyTo(photograph(cv::Rect(0, 0, cropX, photograph.rows)));
    if (cropY > 0) kept.topMargin.copyTo(photograph(cv::Rect(cropX, 0, frame.cols, cropY)));
    cv::Mat view = quenlar::marginView(photograph, cropX, cropY);
    quenlar::turnUpsideDown(frame, view);
    // What the calls drew on the frame goes back as it was, turned upside down
    // as the rest of the frame.
    for (const quenlar::CallTrace* trace : {&traces.findcircles, &traces.getscore}) {
        if (trace->pixelsBefore.empty()) continue;
        // A header onto the photograph's own pixels, so writing to it changes the photograph. This
        // must follow the turning of the whole frame, which would bring the drawing back.
        cv::Mat under = photograph(geometry.toPhotograph(trace->drawnOver));
        quenlar::turnUpsideDown(trace->pixelsBefore, under);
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

quenlar::FrameGeometry frameGeometry(const quenlar::PairTrace& traces, std::int32_t cropX, std::int32_t cropY) {
    return quenlar::FrameGeometry{cropX, cropY, traces.findcircles.frameSize.height};
}

}  // namespace inspect
