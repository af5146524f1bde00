#include "calls.h"

#include "image_write.h"
#include "number_text.h"

#include <opencv2/imgproc.hpp>

#include <string>

namespace quenlar {
namespace {

constexpr double captionScale = 2.0;
constexpr int captionThickness = 4;
const cv::Point scoreOrigin(100, 50);
const cv::Point numberOrigin(100, 150);

void drawRedCaption(cv::Mat& square, const std::string& text, const cv::Point& origin) {
    cv::putText(square, text, origin, cv::FONT_HERSHEY_SIMPLEX, captionScale, cv::Scalar(0, 0, 255), captionThickness,
                cv::LINE_8, false);
}

// Every pixel a caption drawn at `origin` can touch: its text box, widened by
// the stroke on every side.
cv::Rect captionBox(const std::string& text, const cv::Point& origin) {
    int baseline = 0;
    const cv::Size size = cv::getTextSize(text, cv::FONT_HERSHEY_SIMPLEX, captionScale, captionThickness, &baseline);
    return cv::Rect(origin.x - captionThickness, origin.y - size.height - captionThickness,
                    size.width + 2 * captionThickness, size.height + baseline + 2 * captionThickness);
}

// The blue channel of `discSquare` as a window of a one-channel image that also
// holds the frame's pixels in a one-pixel ring around the square, wherever the
// frame has them. A 3 x 3 Sobel reads no further than that ring, and it reflects
// at the ring's outer edge only where that edge is the frame's own edge, so it
// sees exactly what it sees on the square inside the frame.
cv::Mat blueWithRing(const cv::Mat& discSquare) {
    cv::Mat ringed = discSquare;
    ringed.adjustROI(1, 1, 1, 1);  // clipped at the frame's edges
    cv::Size frameSize;
    cv::Point squareCorner;
    cv::Point ringedCorner;
    discSquare.locateROI(frameSize, squareCorner);
    ringed.locateROI(frameSize, ringedCorner);
    cv::Mat blue;
    cv::extractChannel(ringed, blue, 0);
    return blue(cv::Rect(squareCorner - ringedCorner, discSquare.size()));
}

}  // namespace

void getscore(const GetscoreRequest& request, InspectionResult& record, CallObserver& observer,
              const SharedFrames* shared) {
    DiscFrames frames;
    const LocateOutcome outcome = shared != nullptr ? locateDisc(*shared, getscoreSettings, frames, observer)
                                                    : locateDisc(request.imagePath, request.cropX, request.cropY,
                                                                 getscoreSettings, frames, observer);
    if (outcome != LocateOutcome::accepted) {
        return;
    }
    observer.reached(CallEnd::writeFailed);
    const double score = sharpnessScore(frames.discSquare);
    drawScoreCaptions(frames.discSquare, score, request.captionNumber, observer);
    writeImageOrThrow(request.outputPath, frames.discSquare);
    observer.wrote(WrittenImage::scoredSquare, frames.discSquare);
    record.status = 1;
    record.score = score;
    observer.reached(CallEnd::completed);
}

double sharpnessScore(const cv::Mat& discSquare) {
    // Only the blue channel's mean is the score. The derivatives of 8-bit pixels
    // are whole numbers, exact in 32-bit floats, and the channels never mix, so
    // the blue channel alone gives the same score at a third of the work.
    const cv::Mat blue = blueWithRing(discSquare);
    cv::Mat horizontal;
    cv::Mat vertical;
    cv::Sobel(blue, horizontal, CV_32F, 1, 0, 3, 1.0, 0.0, cv::BORDER_DEFAULT);
    cv::Sobel(blue, vertical, CV_32F, 0, 1, 3, 1.0, 0.0, cv::BORDER_DEFAULT);
    cv::convertScaleAbs(horizontal, horizontal, 1.0, 0.0);
    cv::convertScaleAbs(vertical, vertical, 1.0, 0.0);
    cv::Mat edgeStrength;
    cv::add(horizontal, vertical, edgeStrength, cv::noArray(), -1);
    return cv::mean(edgeStrength)[0];
}

void drawScoreCaptions(cv::Mat& discSquare, double score, std::int32_t captionNumber, CallObserver& observer) {
    const std::string scoreText = numberText(score);
    const std::string numberText = std::to_string(captionNumber);
    const cv::Rect covered = (captionBox(scoreText, scoreOrigin) | captionBox(numberText, numberOrigin)) &
                             cv::Rect(0, 0, discSquare.cols, discSquare.rows);
    observer.drawingOver(discSquare, covered);
    drawRedCaption(discSquare, scoreText, scoreOrigin);
    drawRedCaption(discSquare, numberText, numberOrigin);
}

}  // namespace quenlar
