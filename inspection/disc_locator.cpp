/*
 * Finds a disc in two stages that share one DiscFrames. searchFrame loads the photograph, prepares
 * the grey frame and stores the first circle list; checkDisc, which must come after it, picks a
 * circle, cuts its square and tests the white-pixel ratio. A square outside the band leads to one
 * more search on a thresholded copy, but the new square is still cut from the original crop
 * source. The disc square and radius are stored in the frames only on acceptance.
 */
#include "disc_locator.h"

#include "circle_search.h"
#include "frame_geometry.h"
#include "shared_search.h"
#include "white_pixel_ratio.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace quenlar {
namespace {

// The colour frame is filled only when searchFrame ran with keepColourFrame; without it this
// returns an empty image and the cut raises.
const cv::Mat& cropSourceOf(const LocatorSettings& settings, const DiscFrames& frames) {
    return settings.cropSource == CropSource::smoothedGreyFrame ? frames.smoothedGreyFrame
                                                                : frames.flippedColourFrame;
}

// A new entry of `trace` for a search that found `circles`; none without a trace.
SearchTrace* traceSearch(CallTrace* trace, bool binarised, const std::vector<cv::Vec3f>& circles) {
    if (trace == nullptr) return nullptr;
    trace->searches.emplace_back();
    // The pointer holds only until the next entry is added, since growing the vector may move its
    // elements; checkDisc is done with the first entry before it adds the retry's.
    SearchTrace& search = trace->searches.back();
    search.binarised = binarised;
    search.circles = circles;
    return &search;
}

// Cuts the square around `circle` from `source` into `square` and checks its
// ratio against the band; `search`, when kept, notes the circle, the square and
// the ratio.
bool squareAccepted(const cv::Mat& source, const cv::Vec3f& circle, cv::Mat& square, int& radius,
                    SearchTrace* search, CallTrace* trace) {
    noteEnd(trace, CallEnd::squareOutside);
    // Recorded before the cut, so that a square reaching past the edge is still in the trace when
    // cutDiscSquare raises.
    if (search != nullptr) {
        int r = -1;
        search->chose = true;
        search->chosen = circle;
        search->square = discSquareRect(circle, r);
    }
    square = cutDiscSquare(source, circle, radius);
    const double ratio = whitePixelRatio(square);
    const bool accepted = ratioAccepted(ratio);
    if (search != nullptr) {
        search->measured = true;
        search->ratio = ratio;
        search->accepted = accepted;
    }
    return accepted;
}

LocateOutcome accept(DiscFrames& frames, const cv::Mat& square, int radius, CallTrace* trace) {
    // Copies the image header only: discSquare shares its pixels with the crop source, so drawing
    // on one changes the other.
    frames.discSquare = square;
    frames.roundedRadius = radius;
    if (trace != nullptr) trace->roundedRadius = radius;
    noteEnd(trace, CallEnd::completed);
    return LocateOutcome::accepted;
}

}  // namespace

cv::Vec3f chooseCircle(const std::vector<cv::Vec3f>& circles) {
    // The list must not be empty, as back() has no element to return then. With a last radius of
    // 600, a first centre of (500, 400) is passed over and a second of (900, 300) is chosen,
    // because 900 >= 600.
    const float lastRadius = circles.back()[2];
    for (const cv::Vec3f& circle : circles) {
        if (circle[0] >= lastRadius || circle[1] >= lastRadius) {
            return circle;
        }
    }
    return circles.back();
}

// A circle (1000.5, 800.5, 600.5) gives R = 600, the corner (400, 200) and a side of 1200.
cv::Rect discSquareRect(const cv::Vec3f& circle, int& roundedRadius) {
    // Rounded half to even, as the processor rounds by default. Radii come from a
    // search bounded to 670, so the conversion cannot overflow.
    const int r = static_cast<int>(std::nearbyint(circle[2]));
    const float left = circle[0] - static_cast<float>(r);
    const float top = circle[1] - static_cast<float>(r);
    roundedRadius = r;
    // Truncated toward zero: -0.3 becomes 0, -1.1 becomes -1.
    return cv::Rect(static_cast<int>(left), static_cast<int>(top), 2 * r, 2 * r);
}

cv::Mat cutDiscSquare(const cv::Mat& source, const cv::Vec3f& circle, int& roundedRadius) {
    int r = -1;
    const cv::Rect square = discSquareRect(circle, r);
    cv::Mat window(source, square);
    // Set only once the window exists, so a failed cut leaves the caller's radius as it was.
    roundedRadius = r;
    return window;
}

// A NaN ratio fails both comparisons and is rejected.
bool ratioAccepted(double ratio) { return ratio >= acceptedRatios.from && ratio <= acceptedRatios.to; }

void searchFrame(const std::string& imagePath, int cropX, int cropY, bool keepColourFrame,
                 DiscFrames& frames, CallTrace* trace, KeptPhotograph* kept) {
    noteEnd(trace, CallEnd::unreadable);
    {
        const cv::Mat photograph = loadPhotograph(imagePath);
        if (kept != nullptr) kept->whole = photograph;
        // An empty photograph fails at the margin view or the grey conversion.
        if (!photograph.empty()) noteEnd(trace, CallEnd::marginsOutside);
        const cv::Mat view = marginView(photograph, cropX, cropY);
        if (keepColourFrame) {
            turnUpsideDown(view, frames.flippedColourFrame);
            frames.greyConversionBegun = true;
            cv::cvtColor(frames.flippedColourFrame, frames.smoothedGreyFrame, cv::COLOR_BGR2GRAY, 0);
        } else {
            frames.greyConversionBegun = true;
            cv::cvtColor(view, frames.smoothedGreyFrame, cv::COLOR_BGR2GRAY, 0);
            turnUpsideDown(frames.smoothedGreyFrame, frames.smoothedGreyFrame);
        }
        if (kept != nullptr && kept->mode == KeptPhotograph::Mode::margins) {
            // The left strip takes the full height and the top strip only the width beside it, so
            // they do not overlap: a 4000 x 3000 photograph with margins 200 and 100 keeps 200 x
            // 3000 and 3800 x 100. They are clones, as plain views would hold the whole photograph
            // in memory.
            kept->leftMargin = photograph(cv::Rect(0, 0, cropX, photograph.rows)).clone();
            kept->topMargin = photograph(cv::Rect(cropX, 0, photograph.cols - cropX, cropY)).clone();
            kept->whole.release();
        }
    }  // the loaded photograph and its margin view are released here
    if (trace != nullptr) trace->frameSize = frames.smoothedGreyFrame.size();
    noteEnd(trace, CallEnd::noCircle);
    smoothGrey(frames.smoothedGreyFrame);
    frames.firstCircles = searchCircles(frames.smoothedGreyFrame, discRadii);
}

LocateOutcome checkDisc(const LocatorSettings& settings, DiscFrames& frames, CallTrace* trace) {
    SearchTrace* first = traceSearch(trace, false, frames.firstCircles);
    if (frames.firstCircles.empty()) {
        // Noted here too, because checkDisc may be given a trace that searchFrame never filled.
        noteEnd(trace, CallEnd::noCircle);
        return LocateOutcome::noCircle;
    }

    int radius = -1;
    cv::Mat square;
    if (squareAccepted(cropSourceOf(settings, frames), chooseCircle(frames.firstCircles), square,
                       radius, first, trace)) {
        return accept(frames, square, radius, trace);
    }
    square.release();

    noteEnd(trace, CallEnd::retryNoCircle);
    std::vector<cv::Vec3f> circles;
    {
        cv::Mat thresholded;
        // Only levels above the threshold turn white: at 70, a pixel of 70 becomes 0 and one of 71
        // becomes 255. The result goes to a separate image because the grey frame may still be the
        // crop source.
        cv::threshold(frames.smoothedGreyFrame, thresholded, settings.retryThreshold, 255,
                      cv::THRESH_BINARY);
        circles = searchCircles(thresholded, discRadii);
    }  // the thresholded frame is released here
    SearchTrace* retry = traceSearch(trace, true, circles);
    if (circles.empty()) {
        return LocateOutcome::retryFailed;
    }

    // The retry takes the last circle directly, without chooseCircle's centre test.
    if (!squareAccepted(cropSourceOf(settings, frames), circles.back(), square, radius, retry,
                        trace)) {
        // Replaces the squareOutside that squareAccepted noted before its cut.
        noteEnd(trace, CallEnd::retryRejected);
        return LocateOutcome::retryFailed;
    }
    return accept(frames, square, radius, trace);
}

LocateOutcome locateDisc(const std::string& imagePath, int cropX, int cropY,
                         const LocatorSettings& settings, DiscFrames& frames, CallTrace* trace) {
    // Keeps the colour frame exactly when checkDisc will cut from it.
    searchFrame(imagePath, cropX, cropY, settings.cropSource == CropSource::flippedColourFrame,
                frames, trace);
    return checkDisc(settings, frames, trace);
}

}  // namespace quenlar
