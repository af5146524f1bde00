// Finding the one large bright disc of a photograph: load, cut the left and top
// margins, turn upside down, search circles, cut the square around the chosen
// circle and check it with the white-pixel ratio, retrying once on a binarised
// frame. Sharing these steps between two calls is shared_search.h.
#pragma once

#include "call_trace.h"

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace quenlar {

struct KeptPhotograph;  // shared_search.h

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

// Chooses the circle to inspect from a non-empty list: the first whose centre x or
// centre y is at least the radius of the last circle, else the last circle.
cv::Vec3f chooseCircle(const std::vector<cv::Vec3f>& circles);

// The square of side 2R around `circle`, R being the radius rounded half to even,
// in the frame's pixels; it may reach past the frame's edges.
cv::Rect discSquareRect(const cv::Vec3f& circle, int& roundedRadius);

// Cuts the square of discSquareRect from `source`; fails with an OpenCV error
// when the square does not lie inside `source`.
cv::Mat cutDiscSquare(const cv::Mat& source, const cv::Vec3f& circle, int& roundedRadius);

// The white-pixel ratios of a disc square that the search accepts, both ends included.
struct RatioBand {
    double from, to;
};
inline constexpr RatioBand acceptedRatios{0.45, 0.95};

// True when `ratio` lies in acceptedRatios.
bool ratioAccepted(double ratio);

}  // namespace quenlar
