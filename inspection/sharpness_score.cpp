/*
 * Locates the disc, scores its square, captions that same square and writes it out, filling the
 * record last. The score is taken before the captions are drawn, because their strokes would count
 * as edges.
 */
#include "sharpness_score.h"

#include "disc_locator.h"
#include "number_text.h"
#include "output_write.h"

#include <opencv2/imgproc.hpp>

namespace quenlar {
namespace {

void drawRedCaption(cv::Mat& square, const std::string& text, const cv::Point& origin) {
    cv::putText(square, text, origin, cv::FONT_HERSHEY_SIMPLEX, 2.0, cv::Scalar(0, 0, 255), 4,
                cv::LINE_8, false);
}

}  // namespace

double sharpnessScore(const cv::Mat& discSquare) {
    cv::Mat horizontal;
    cv::Mat vertical;
    // Float output keeps negative slopes, which 8 bits would clip to 0 before their absolute value
    // is taken.
    cv::Sobel(discSquare, horizontal, CV_32F, 1, 0, 3, 1.0, 0.0, cv::BORDER_DEFAULT);
    cv::Sobel(discSquare, vertical, CV_32F, 0, 1, 3, 1.0, 0.0, cv::BORDER_DEFAULT);
    // Saturates at 255: a straight edge from 0 to 100 gives 4 x 100 = 400, stored as 255.
    cv::convertScaleAbs(horizontal, horizontal, 1.0, 0.0);
    cv::convertScaleAbs(vertical, vertical, 1.0, 0.0);
    cv::Mat edgeStrength;
    cv::add(horizontal, vertical, edgeStrength, cv::noArray(), -1);
    return cv::mean(edgeStrength)[0];
}

void drawScoreCaptions(cv::Mat& discSquare, double score, std::int32_t captionNumber) {
    drawRedCaption(discSquare, convertString(score), cv::Point(100, 50));
    drawRedCaption(discSquare, std::to_string(captionNumber), cv::Point(100, 150));
}

void scoreDiscSharpness(const ScoreRequest& request, InspectionResult& record) {
    DiscFrames frames;
    const LocateOutcome outcome =
        locateDisc(request.imagePath, request.cropX, request.cropY, getscoreSettings, frames);
    // The record keeps the values the caller passed in.
    if (outcome != LocateOutcome::accepted) {
        return;
    }
    const double score = sharpnessScore(frames.discSquare);
    drawScoreCaptions(frames.discSquare, score, request.captionNumber);
    writeOutput(request.outputPath, frames.discSquare);
    // Set last, so an exception thrown while scoring, drawing or writing leaves the record
    // untouched.
    record.status = 1;
    record.score = score;
}

}  // namespace quenlar
