#include "disc_locator.h"

#include "circle_search.h"
#include "white_pixel_ratio.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace quenlar {
namespace {

// The margin view: the window from column cropX and row cropY to the right and
// bottom edges. The bounds are checked before the window's size is computed so
// that no margin overflows; a margin outside the photograph is an OpenCV error.
cv::Mat marginView(const cv::Mat& photograph, int cropX, int cropY) {
    if (cropX < 0 || cropY < 0 || cropX > photograph.cols || cropY > photograph.rows) {
        CV_Error(cv::Error::StsOutOfRange, "margin outside the photograph");
    }
    return cv::Mat(photograph,
                   cv::Rect(cropX, cropY, photograph.cols - cropX, photograph.rows - cropY));
}

const cv::Mat& cropSourceOf(const LocatorSettings& settings, const DiscFrames& frames) {
    return settings.cropSource == CropSource::smoothedGreyFrame ? frames.smoothedGreyFrame
                                                                : frames.flippedColourFrame;
}

}  // namespace

cv::Vec3f chooseCircle(const std::vector<cv::Vec3f>& circles) {
    const float lastRadius = circles.back()[2];
    for (const cv::Vec3f& circle : circles) {
        if (circle[0] >= lastRadius || circle[1] >= lastRadius) {
            return circle;
        }
    }
    return circles.back();
}

cv::Mat cutDiscSquare(const cv::Mat& source, const cv::Vec3f& circle, int& roundedRadius) {
    // Rounded half to even, as the processor rounds by default. Radii come from a
    // search bounded to 670, so the conversion cannot overflow.
    const int r = static_cast<int>(std::nearbyint(circle[2]));
    const float left = circle[0] - static_cast<float>(r);
    const float top = circle[1] - static_cast<float>(r);
    // Truncated toward zero: -0.3 becomes 0, -1.1 becomes -1.
    const cv::Rect square(static_cast<int>(left), static_cast<int>(top), 2 * r, 2 * r);
    cv::Mat window(source, square);
    roundedRadius = r;
    return window;
}

bool ratioAccepted(double ratio) { return ratio >= 0.45 && ratio <= 0.95; }

void searchFrame(const std::string& imagePath, int cropX, int cropY, bool keepColourFrame,
                 DiscFrames& frames) {
    {
        const cv::Mat photograph = loadPhotograph(imagePath);
        const cv::Mat view = marginView(photograph, cropX, cropY);
        if (keepColourFrame) {
            cv::flip(view, frames.flippedColourFrame, 0);
            frames.greyConversionBegun = true;
            cv::cvtColor(frames.flippedColourFrame, frames.smoothedGreyFrame, cv::COLOR_BGR2GRAY, 0);
        } else {
            frames.greyConversionBegun = true;
            cv::cvtColor(view, frames.smoothedGreyFrame, cv::COLOR_BGR2GRAY, 0);
            cv::flip(frames.smoothedGreyFrame, frames.smoothedGreyFrame, 0);
        }
    }  // the loaded photograph and its margin view are released here
    smoothGrey(frames.smoothedGreyFrame);
    frames.firstCircles = searchCircles(frames.smoothedGreyFrame, discRadii);
}

LocateOutcome checkDisc(const LocatorSettings& settings, DiscFrames& frames) {
    if (frames.firstCircles.empty()) {
        return LocateOutcome::noCircle;
    }

    int radius = -1;
    cv::Mat square =
        cutDiscSquare(cropSourceOf(settings, frames), chooseCircle(frames.firstCircles), radius);
    if (ratioAccepted(calcRatio(square))) {
        frames.discSquare = square;
        frames.roundedRadius = radius;
        return LocateOutcome::accepted;
    }
    square.release();

    std::vector<cv::Vec3f> circles;
    {
        cv::Mat thresholded;
        cv::threshold(frames.smoothedGreyFrame, thresholded, settings.retryThreshold, 255,
                      cv::THRESH_BINARY);
        circles = searchCircles(thresholded, discRadii);
    }  // the thresholded frame is released here
    if (circles.empty()) {
        return LocateOutcome::retryFailed;
    }

    square = cutDiscSquare(cropSourceOf(settings, frames), circles.back(), radius);
    if (!ratioAccepted(calcRatio(square))) {
        return LocateOutcome::retryFailed;
    }
    frames.discSquare = square;
    frames.roundedRadius = radius;
    return LocateOutcome::accepted;
}

LocateOutcome locateDisc(const std::string& imagePath, int cropX, int cropY,
                         const LocatorSettings& settings, DiscFrames& frames) {
    searchFrame(imagePath, cropX, cropY, settings.cropSource == CropSource::flippedColourFrame,
                frames);
    return checkDisc(settings, frames);
}

SharedSearch searchFrameOnce(const std::string& imagePath, int cropX, int cropY) {
    SharedSearch shared;
    try {
        searchFrame(imagePath, cropX, cropY, true, shared.frames);
    } catch (...) {
        shared.error = std::current_exception();
    }
    return shared;
}

LocateOutcome continueLocate(const SharedSearch& shared, const LocatorSettings& settings,
                             DiscFrames& frames) {
    frames.smoothedGreyFrame = shared.frames.smoothedGreyFrame;
    if (settings.cropSource == CropSource::flippedColourFrame) {
        frames.flippedColourFrame = shared.frames.flippedColourFrame;
    }
    frames.firstCircles = shared.frames.firstCircles;
    frames.greyConversionBegun = shared.frames.greyConversionBegun;
    if (shared.error) {
        std::rethrow_exception(shared.error);
    }
    return checkDisc(settings, frames);
}

LocateOutcome locateFor(const std::string& imagePath, int cropX, int cropY, const SharedSearch* shared,
                        const LocatorSettings& settings, DiscFrames& frames) {
    if (shared != nullptr) {
        return continueLocate(*shared, settings, frames);
    }
    return locateDisc(imagePath, cropX, cropY, settings, frames);
}

}  // namespace quenlar
