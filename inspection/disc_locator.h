// Finding the one large bright disc of a photograph: load, cut the left and top
// margins, turn upside down, search circles, cut the square around the chosen
// circle and check it with the white-pixel ratio, retrying once on a binarised
// frame.
#pragma once

#include "call_trace.h"

#include <opencv2/core.hpp>

#include <exception>
#include <string>
#include <vector>

namespace quenlar {

// The image the disc square is cut from.
enum class CropSource { smoothedGreyFrame, flippedColourFrame };

struct LocatorSettings {
    CropSource cropSource;
    double retryThreshold;  // binarisation threshold of the retry search
};

inline constexpr LocatorSettings findcirclesSettings{CropSource::smoothedGreyFrame, 70.0};
inline constexpr LocatorSettings getscoreSettings{CropSource::flippedColourFrame, 60.0};

enum class LocateOutcome {
    accepted,     // a disc square passed the ratio band, on the first search or the retry
    noCircle,     // the first search found no circle
    retryFailed,  // the retry found no circle, or its square failed the ratio band
};

// The images of one locator run. They belong to the calling export, so that its
// finishing stage and its error handling can still use them after locateDisc
// returns or raises.
struct DiscFrames {
    // The margin view turned upside down; made only when it is asked for (the
    // disc square is cut from it, or another call shares the frames).
    cv::Mat flippedColourFrame;
    // One-channel grey of the flipped colour frame, smoothed; empty until made.
    cv::Mat smoothedGreyFrame;
    // The circles of the first search, in the transform's order.
    std::vector<cv::Vec3f> firstCircles;
    // After `accepted`: window (not a copy) of the crop source around the disc,
    // side 2 * roundedRadius.
    cv::Mat discSquare;
    int roundedRadius = -1;
    // Set just before the grey conversion, so that a caller can tell errors of
    // loading, margin crop and flip from the later ones.
    bool greyConversionBegun = false;
};

// What a caller keeps of the loaded photograph, to show it again as it was taken.
struct KeptPhotograph {
    enum class Mode { whole, margins };
    Mode mode = Mode::whole;
    // With `whole`: a handle on the photograph (not a copy), empty when it could
    // not be read. With `margins` the same until the flipped colour frame is
    // made, which holds the rest of the photograph; then copies of the left
    // margin (every row) and of the top margin (right of it) instead, so that
    // the photograph is not held while the calls go on.
    cv::Mat whole;
    cv::Mat leftMargin;
    cv::Mat topMargin;
};

// Runs the locator on the photograph at `imagePath` with the caller's settings and
// fills `frames`: searchFrame, then checkDisc. Errors (standard exceptions,
// OpenCV's among them) pass out: a margin that does not fit the photograph, an
// unreadable photograph, or a chosen square that reaches past the frame's edge.
// `trace`, when given, receives the searches and the end they reached (here and
// in the functions below).
LocateOutcome locateDisc(const std::string& imagePath, int cropX, int cropY,
                         const LocatorSettings& settings, DiscFrames& frames,
                         CallTrace* trace = nullptr);

// The steps that do not depend on the settings: load, margin view, flip, grey,
// smoothing and the first search, into `frames`. The flipped colour frame is kept
// only with `keepColourFrame`; without it the margin view is converted to grey
// and then turned upside down, which gives the same grey bytes (the conversion
// works pixel by pixel) with a third of the bytes to flip. `photograph`, when
// given, keeps what its mode asks of the loaded photograph.
void searchFrame(const std::string& imagePath, int cropX, int cropY, bool keepColourFrame,
                 DiscFrames& frames, CallTrace* trace = nullptr, KeptPhotograph* photograph = nullptr);

// The steps that follow the first search in `frames`, with the caller's settings:
// the circle choice, the square cut from the crop source, the ratio check and the
// one retry on the frame binarised at the settings' threshold.
LocateOutcome checkDisc(const LocatorSettings& settings, DiscFrames& frames,
                        CallTrace* trace = nullptr);

// The settings-free steps run once for both inspection calls of one photograph,
// with the colour frame kept, and the error that stopped them, if any.
struct SharedSearch {
    DiscFrames frames;
    std::exception_ptr error;
    CallTrace trace;  // where the shared steps ended, and the frame's size
    bool kept = false;
    KeptPhotograph photograph;  // with `kept`
};

// Runs searchFrame for both calls; an error is kept in the result, not raised.
// `keep`, when given, is the mode the photograph is kept in.
SharedSearch searchFrameOnce(const std::string& imagePath, int cropX, int cropY,
                             const KeptPhotograph::Mode* keep = nullptr);

// One call's locator from the shared steps on: `frames` gets handles on the shared
// images (the colour frame only when `settings` crop from it), then the shared
// steps' error is raised again, if they had one, so that the call's own handler
// sees the error and the frames it would have seen running alone; else checkDisc.
LocateOutcome continueLocate(const SharedSearch& shared, const LocatorSettings& settings,
                             DiscFrames& frames, CallTrace* trace = nullptr);

// The locator of one inspection call: continueLocate from `shared` when another
// call's shared steps ran on the photograph already, else locateDisc on the
// photograph at `imagePath` with the margins.
LocateOutcome locateFor(const std::string& imagePath, int cropX, int cropY, const SharedSearch* shared,
                        const LocatorSettings& settings, DiscFrames& frames,
                        CallTrace* trace = nullptr);

// Chooses the circle to inspect from a non-empty list: the first whose centre x or
// centre y is at least the radius of the last circle, else the last circle.
cv::Vec3f chooseCircle(const std::vector<cv::Vec3f>& circles);

// The square of side 2R around `circle`, R being the radius rounded half to even,
// in the frame's pixels; it may reach past the frame's edges.
cv::Rect discSquareRect(const cv::Vec3f& circle, int& roundedRadius);

// Cuts the square of discSquareRect from `source`; fails with an OpenCV error
// when the square does not lie inside `source`.
cv::Mat cutDiscSquare(const cv::Mat& source, const cv::Vec3f& circle, int& roundedRadius);

// True when `ratio` lies in the acceptance band 0.45 to 0.95, both ends included.
bool ratioAccepted(double ratio);

}  // namespace quenlar
