// Finding the one large bright disc of a photograph: load it, cut the left and
// top margins, turn it upside down, smooth its grey, search circles, cut the
// square around the chosen circle and check it with the white-pixel ratio,
// retrying once on a binarised frame. The stages report to a CallObserver
// (observer.h) and know nothing of who watches.
#pragma once

#include "load_photograph.h"
#include "observer.h"

#include <opencv2/core.hpp>

#include <exception>
#include <string>
#include <vector>

namespace quenlar {

// Smooths a one-channel grey image in place: Gaussian 3x3 (sigmas from the
// kernel), then median of aperture 3.
void smoothGrey(cv::Mat& grey);

// Converts the BGR image `colour` to one-channel grey into `grey` and smooths it.
// `grey` stays empty when the conversion raises (an empty `colour`).
void makeSmoothedGrey(const cv::Mat& colour, cv::Mat& grey);

// Radius range, in pixels, of the circles one search looks for.
struct RadiusRange {
    int minRadius;
    int maxRadius;
};

inline constexpr RadiusRange discRadii{530, 670};     // the large disc of the inspections
inline constexpr RadiusRange overlayRadii{390, 460};  // the smaller disc of the overlay

// The upper threshold of the Canny edge step inside the circle transform: a
// pixel whose 3x3 Sobel gradient (|dx| + |dy|) reaches it is an edge.
inline constexpr double cannyUpperThreshold = 30;

// The circle transform, the one place every search of the library runs it:
// Hough gradient search with dp 3, centres at least 1500 apart, Canny upper
// threshold cannyUpperThreshold and accumulator threshold 100. Circles
// (x, y, radius) come in the transform's own order.
std::vector<cv::Vec3f> searchCircles(const cv::Mat& grey, RadiusRange radii);

// Chooses the circle to inspect from a non-empty list: the first whose centre x or
// centre y is at least the radius of the last circle, else the last circle.
cv::Vec3f chooseCircle(const std::vector<cv::Vec3f>& circles);

// The square of side 2R around `circle`, R being the radius rounded half to even,
// in the frame's pixels; it may reach past the frame's edges.
cv::Rect discSquareRect(const cv::Vec3f& circle, int& roundedRadius);

// Cuts the square of discSquareRect from `source`; fails with an OpenCV error
// when the square does not lie inside `source`.
cv::Mat cutDiscSquare(const cv::Mat& source, const cv::Vec3f& circle, int& roundedRadius);

// Binarises `image` at 60 (strictly greater becomes 255) into a working copy and
// returns the share of its bytes that came out 255: every byte of every row,
// cols x channels of them, over rows x cols x channels. An image with no
// elements gives NaN. The caller's pixels are never written. OpenCV errors of
// the binarisation pass out unchanged.
double whitePixelRatio(cv::Mat image);

// The white-pixel ratios of a disc square that the search accepts, both ends included.
struct RatioBand {
    double from, to;
};
inline constexpr RatioBand acceptedRatios{0.45, 0.95};

// True when `ratio` lies in acceptedRatios.
bool ratioAccepted(double ratio);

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

// The images of one search. They belong to the calling export, so that its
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

// The settings-free steps run once for two calls on one photograph, and the
// error that stopped them, if one did.
struct SharedFrames {
    DiscFrames frames;  // the flipped colour frame kept
    std::exception_ptr error;
};

// The steps that do not depend on the settings: load, margin view, flip, grey,
// smoothing and the first search, into `frames`. The flipped colour frame is kept
// only with `keepColourFrame`; without it the margin view is converted to grey
// and then turned upside down, which gives the same grey bytes (the conversion
// works pixel by pixel) with a third of the bytes to flip. Errors pass out: a
// margin that does not fit the photograph, an unreadable photograph.
void searchFrame(const std::string& imagePath, int cropX, int cropY, bool keepColourFrame, DiscFrames& frames,
                 CallObserver& observer = unobserved());

// The steps that follow the first search in `frames`, with the caller's settings:
// the circle choice, the square cut from the crop source, the ratio check and the
// one retry on the frame binarised at the settings' threshold. A chosen square
// that reaches past the frame's edge raises an OpenCV error.
LocateOutcome checkDisc(const LocatorSettings& settings, DiscFrames& frames, CallObserver& observer = unobserved());

// One call's disc search with its settings, filling `frames`: searchFrame on the
// photograph at `imagePath`, then checkDisc. Errors pass out.
LocateOutcome locateDisc(const std::string& imagePath, int cropX, int cropY, const LocatorSettings& settings,
                         DiscFrames& frames, CallObserver& observer = unobserved());

// The same, going on from the settings-free steps another call ran on the same
// photograph and margins: `frames` gets handles on the shared images (the
// colour frame only when `settings` crop from it), then the shared steps' error
// is raised again, if they had one, so that the call's own handler sees the
// error and the frames it would have seen running alone; else checkDisc.
LocateOutcome locateDisc(const SharedFrames& shared, const LocatorSettings& settings, DiscFrames& frames,
                         CallObserver& observer = unobserved());

}  // namespace quenlar
