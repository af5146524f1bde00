/*
 * Turns a photograph into an accepted disc square, or reports why there is none. One half loads,
 * crops, flips, greys and smooths the photograph and runs the first circle search; the other
 * chooses a circle, cuts its square and tests the share of bright bytes, with one retry on a
 * thresholded frame. A call runs both halves, or takes the first half's results from shared
 * frames. DiscFrames carries the state between them, and its square and radius are set only on
 * acceptance. The observer is told of each step as it happens.
 */
#include "disc_locator.h"

#include "frame_geometry.h"
#include "hough_gradient.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace quenlar {
namespace {

const cv::Mat& cropSourceOf(const LocatorSettings& settings, const DiscFrames& frames) {
    return settings.cropSource == CropSource::smoothedGreyFrame ? frames.smoothedGreyFrame : frames.flippedColourFrame;
}

// Cuts the square around `circle` from `source` into `square` and checks its
// ratio against the band.
bool squareAccepted(const cv::Mat& source, const cv::Vec3f& circle, cv::Mat& square, int& radius,
                    CallObserver& observer) {
    int r = -1;
    // Reported before the cut, because cutting raises when the square leaves the frame and the
    // observer should still have seen it. This `r` is discarded; `radius` is set by the cut.
    observer.chose(circle, discSquareRect(circle, r));
    square = cutDiscSquare(source, circle, radius);
    const double ratio = whitePixelRatio(square);
    const bool accepted = ratioAccepted(ratio);
    observer.measured(ratio, accepted);
    return accepted;
}

LocateOutcome accept(DiscFrames& frames, const cv::Mat& square, int radius, CallObserver& observer) {
    // Shares pixels with the source frame, so drawing on the square also draws on that frame.
    frames.discSquare = square;
    frames.roundedRadius = radius;
    observer.accepted(radius);
    return LocateOutcome::accepted;
}

}  // namespace

void smoothGrey(cv::Mat& grey) {
    cv::GaussianBlur(grey, grey, cv::Size(3, 3), 0, 0, cv::BORDER_DEFAULT);
    cv::medianBlur(grey, grey, 3);
}

void makeSmoothedGrey(const cv::Mat& colour, cv::Mat& grey) {
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY, 0);
    smoothGrey(grey);
}

std::vector<cv::Vec3f> searchCircles(const cv::Mat& grey, RadiusRange radii) {
    return houghGradientCircles(grey, 3, 1500, cannyUpperThreshold, 100, radii.minRadius, radii.maxRadius);
}

// The list must not be empty. Takes the first circle whose centre x or y is at least the last
// circle's radius, else the last circle. With a last radius of 600, a centre at (500, 550) is
// passed over and one at (1200, 500) is chosen.
cv::Vec3f chooseCircle(const std::vector<cv::Vec3f>& circles) {
    const float lastRadius = circles.back()[2];
    for (const cv::Vec3f& circle : circles) {
        if (circle[0] >= lastRadius || circle[1] >= lastRadius) {
            return circle;
        }
    }
    return circles.back();
}

// Circle (900.7, 700.2) with radius 600.5 gives r = 600, since the half goes to the even number,
// and a square at (300, 100) with side 1200. Nothing is clipped to the frame here.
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
    // A view, not a copy. It raises an OpenCV error if the square reaches outside `source`, and
    // `roundedRadius` then keeps the caller's value.
    cv::Mat window(source, square);
    roundedRadius = r;
    return window;
}

double whitePixelRatio(cv::Mat image) {
    cv::Mat binarised;
    // Strictly above 60 becomes 255, the rest 0: bytes 10, 60, 61 and 200 give two white out of
    // four, a ratio of 0.5.
    cv::threshold(image, binarised, 60, 255, cv::THRESH_BINARY);
    image.release();

    const int rows = binarised.rows;
    // Every byte of a row: a three-channel pixel contributes all three of its bytes.
    const std::size_t bytesPerRow =
        static_cast<std::size_t>(binarised.cols) * static_cast<std::size_t>(binarised.channels());

    std::uint64_t whiteBytes = 0;
    for (int r = 0; r < rows; ++r) {
        const std::uint8_t* row = binarised.ptr<std::uint8_t>(r);
        for (std::size_t i = 0; i < bytesPerRow; ++i) {
            whiteBytes += (row[i] == 255);
        }
    }
    const double inspected = static_cast<double>(rows) * static_cast<double>(bytesPerRow);
    // No element: the NaN of x86-64's 0/0, sign bit set, on every processor
    // (ARM's and RISC-V's 0/0 gives the positive one), so that its bits and
    // its text ("-nan") are the same on all of them.
    if (inspected == 0) return -std::numeric_limits<double>::quiet_NaN();
    return static_cast<double>(whiteBytes) / inspected;
}

// Both ends of the band are included. A NaN ratio fails both comparisons and is rejected.
bool ratioAccepted(double ratio) { return ratio >= acceptedRatios.from && ratio <= acceptedRatios.to; }

void searchFrame(const std::string& imagePath, int cropX, int cropY, bool keepColourFrame, DiscFrames& frames,
                 CallObserver& observer) {
    {
        const cv::Mat photograph = loadPhotograph(imagePath);
        observer.loaded(photograph);
        const cv::Mat view = marginView(photograph, cropX, cropY);
        if (keepColourFrame) {
            turnUpsideDown(view, frames.flippedColourFrame);
            // Set before the conversion, so that an error raised inside it already finds the flag
            // true.
            frames.greyConversionBegun = true;
            cv::cvtColor(frames.flippedColourFrame, frames.smoothedGreyFrame, cv::COLOR_BGR2GRAY, 0);
        } else {
            // Without a colour frame to keep, grey comes first and only one channel is flipped.
            // The conversion works pixel by pixel, so the result matches the other branch.
            frames.greyConversionBegun = true;
            cv::cvtColor(view, frames.smoothedGreyFrame, cv::COLOR_BGR2GRAY, 0);
            turnUpsideDown(frames.smoothedGreyFrame, frames.smoothedGreyFrame);
        }
        observer.framed(frames.smoothedGreyFrame.size());
    }  // the loaded photograph and its margin view are released here
    smoothGrey(frames.smoothedGreyFrame);
    frames.firstCircles = searchCircles(frames.smoothedGreyFrame, discRadii);
}

LocateOutcome checkDisc(const LocatorSettings& settings, DiscFrames& frames, CallObserver& observer) {
    observer.searched(false, frames.firstCircles);
    if (frames.firstCircles.empty()) {
        return LocateOutcome::noCircle;
    }

    int radius = -1;
    cv::Mat square;
    if (squareAccepted(cropSourceOf(settings, frames), chooseCircle(frames.firstCircles), square, radius, observer)) {
        return accept(frames, square, radius, observer);
    }
    square.release();

    std::vector<cv::Vec3f> circles;
    {
        cv::Mat thresholded;
        // Thresholds into a separate image: the smoothed frame stays intact, and the retry's
        // square is still cut from the unthresholded source.
        cv::threshold(frames.smoothedGreyFrame, thresholded, settings.retryThreshold, 255, cv::THRESH_BINARY);
        circles = searchCircles(thresholded, discRadii);
    }  // the thresholded frame is released here
    observer.searched(true, circles);
    // The retry takes the last circle rather than calling chooseCircle; the empty test must come
    // first because back() needs an element.
    if (circles.empty() || !squareAccepted(cropSourceOf(settings, frames), circles.back(), square, radius, observer)) {
        return LocateOutcome::retryFailed;
    }
    return accept(frames, square, radius, observer);
}

LocateOutcome locateDisc(const std::string& imagePath, int cropX, int cropY, const LocatorSettings& settings,
                         DiscFrames& frames, CallObserver& observer) {
    // The colour frame is kept only when the square will be cut from it.
    searchFrame(imagePath, cropX, cropY, settings.cropSource == CropSource::flippedColourFrame, frames, observer);
    return checkDisc(settings, frames, observer);
}

LocateOutcome locateDisc(const SharedFrames& shared, const LocatorSettings& settings, DiscFrames& frames,
                         CallObserver& observer) {
    // These assignments share pixel buffers with `shared` instead of copying them, so a later
    // write to the pixels shows there too.
    frames.smoothedGreyFrame = shared.frames.smoothedGreyFrame;
    if (settings.cropSource == CropSource::flippedColourFrame) {
        frames.flippedColourFrame = shared.frames.flippedColourFrame;
    }
    frames.firstCircles = shared.frames.firstCircles;
    frames.greyConversionBegun = shared.frames.greyConversionBegun;
    // Rethrown only after the frames and the grey-conversion flag are taken over, so the caller's
    // handler sees how far the shared steps got.
    if (shared.error) {
        std::rethrow_exception(shared.error);
    }
    return checkDisc(settings, frames, observer);
}

}  // namespace quenlar
