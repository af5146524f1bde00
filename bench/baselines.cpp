#include "baselines.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cmath>
#include <sstream>
#include <vector>

namespace bench {
namespace {

// Adds the time since the previous lap to one phase; reads no clock when there
// is nowhere to put the time.
class Laps {
public:
    explicit Laps(PhaseTimes* phases) : phases_(phases) {
        if (phases_ != nullptr) last_ = std::chrono::steady_clock::now();
    }
    void lap(double PhaseTimes::*phase) {
        if (phases_ == nullptr) return;
        const auto now = std::chrono::steady_clock::now();
        phases_->*phase += std::chrono::duration<double, std::milli>(now - last_).count();
        last_ = now;
    }

private:
    PhaseTimes* phases_;
    std::chrono::steady_clock::time_point last_;
};

std::vector<cv::Vec3f> houghCircles(const cv::Mat& grey, int minRadius, int maxRadius) {
    std::vector<cv::Vec3f> circles;
    cv::HoughCircles(grey, circles, cv::HOUGH_GRADIENT, 3, 1500, 30, 100, minRadius, maxRadius);
    return circles;
}

// The first circle whose centre x or y reaches the last circle's radius, else the last.
cv::Vec3f chosenCircle(const std::vector<cv::Vec3f>& circles) {
    const float lastRadius = circles.back()[2];
    for (const cv::Vec3f& circle : circles) {
        if (circle[0] >= lastRadius || circle[1] >= lastRadius) return circle;
    }
    return circles.back();
}

// The window of side 2R around the circle, R rounded half to even, the corner
// truncated toward zero.
cv::Mat discSquare(const cv::Mat& source, const cv::Vec3f& circle, int& radius) {
    radius = static_cast<int>(std::nearbyint(circle[2]));
    const int x0 = static_cast<int>(circle[0] - static_cast<float>(radius));
    const int y0 = static_cast<int>(circle[1] - static_cast<float>(radius));
    return cv::Mat(source, cv::Rect(x0, y0, 2 * radius, 2 * radius));
}

// The share of bytes above 60, every byte of every row counted.
bool ratioInBand(const cv::Mat& square) {
    cv::Mat binarised;
    cv::threshold(square, binarised, 60, 255, cv::THRESH_BINARY);
    const double white = cv::countNonZero(binarised.reshape(1));
    const double ratio =
        white / (static_cast<double>(binarised.rows) * binarised.cols * binarised.channels());
    return ratio >= 0.45 && ratio <= 0.95;
}

// The locator's searches: the square around the accepted disc, or an empty one.
cv::Mat locate(const cv::Mat& grey, const cv::Mat& cropSource, double retryThreshold,
               bool& noCircle, int& radius) {
    std::vector<cv::Vec3f> circles = houghCircles(grey, 530, 670);
    noCircle = circles.empty();
    if (noCircle) return cv::Mat();
    cv::Mat square = discSquare(cropSource, chosenCircle(circles), radius);
    if (ratioInBand(square)) return square;
    {
        cv::Mat thresholded;
        cv::threshold(grey, thresholded, retryThreshold, 255, cv::THRESH_BINARY);
        circles = houghCircles(thresholded, 530, 670);
    }
    if (circles.empty()) return cv::Mat();
    square = discSquare(cropSource, circles.back(), radius);
    return ratioInBand(square) ? square : cv::Mat();
}

// Load, margin view, flip, grey, smooth; the photograph goes once flipped.
void loadFrames(const std::string& imagePath, int cropX, int cropY, cv::Mat& flipped,
                cv::Mat& grey, Laps& laps) {
    cv::Mat photograph = cv::imread(imagePath, cv::IMREAD_COLOR);
    laps.lap(&PhaseTimes::decode);
    cv::flip(cv::Mat(photograph,
                     cv::Rect(cropX, cropY, photograph.cols - cropX, photograph.rows - cropY)),
             flipped, 0);
    photograph.release();
    cv::cvtColor(flipped, grey, cv::COLOR_BGR2GRAY, 0);
    cv::GaussianBlur(grey, grey, cv::Size(3, 3), 0, 0, cv::BORDER_DEFAULT);
    cv::medianBlur(grey, grey, 3);
    laps.lap(&PhaseTimes::prepare);
}

void drawCaption(cv::Mat& image, const cv::Rect& box, const std::string& text, cv::Point origin) {
    cv::rectangle(image, box, cv::Scalar(210, 210, 210, 0), cv::FILLED, cv::LINE_8, 0);
    cv::putText(image, text, origin, cv::FONT_HERSHEY_SIMPLEX, 0.8, cv::Scalar(0, 0, 0, 0), 2,
                cv::LINE_8, false);
}

}  // namespace

CallOutcome baselineFindcircles(const std::string& imagePath, const std::string& outputPath,
                                const std::string& framePath, int saveFrame,
                                const std::string& caption1, const std::string& caption2,
                                int cropX, int cropY, int halfSize, PhaseTimes* phases) {
    CallOutcome outcome;
    Laps laps(phases);
    // Both frames live until the call returns, as the export owns them.
    cv::Mat flipped;
    cv::Mat grey;
    loadFrames(imagePath, cropX, cropY, flipped, grey, laps);

    bool noCircle = false;
    int radius = -1;
    cv::Mat square = locate(grey, grey, 70, noCircle, radius);
    laps.lap(&PhaseTimes::search);
    if (square.empty()) {
        if (noCircle || saveFrame == 1) cv::imwrite(framePath, grey);
        laps.lap(&PhaseTimes::encode);
        return outcome;
    }
    outcome.radius = radius;

    const int side = 2 * halfSize;
    cv::Mat resized;
    cv::resize(square, resized, cv::Size(side, side), 0, 0, cv::INTER_AREA);
    square.release();
    resized.convertTo(resized, CV_64F, 0.00392156862745098, 0);
    const double log60 = std::log10(60.0);
    const double log150 = std::log10(150.0);
    cv::Mat brightened;
    cv::pow(resized, 1 / (log150 / log60), brightened);
    brightened.convertTo(brightened, CV_8U, 255, 0);
    const cv::Mat kernel = (cv::Mat_<signed char>(3, 3) << 0, -1, 0, -1, 5, -1, 0, -1, 0);
    cv::Mat closeUp;
    cv::filter2D(brightened, closeUp, brightened.depth(), kernel, cv::Point(-1, -1), 0,
                 cv::BORDER_DEFAULT);
    drawCaption(closeUp, cv::Rect(10, 830, 90, 30), caption1, cv::Point(20, 853));
    drawCaption(closeUp, cv::Rect(775, 830, 130, 30), caption2, cv::Point(785, 853));
    laps.lap(&PhaseTimes::finish);

    cv::imwrite(outputPath, closeUp);
    if (saveFrame == 1) cv::imwrite(framePath, grey);
    laps.lap(&PhaseTimes::encode);
    outcome.status = 1;
    return outcome;
}

CallOutcome baselineGetscore(const std::string& imagePath, const std::string& outputPath,
                             int captionNumber, int cropX, int cropY, PhaseTimes* phases) {
    CallOutcome outcome;
    Laps laps(phases);
    cv::Mat flipped;
    cv::Mat grey;
    loadFrames(imagePath, cropX, cropY, flipped, grey, laps);

    bool noCircle = false;
    int radius = -1;
    cv::Mat square = locate(grey, flipped, 60, noCircle, radius);
    laps.lap(&PhaseTimes::search);
    if (square.empty()) return outcome;

    cv::Mat horizontal;
    cv::Mat vertical;
    cv::Sobel(square, horizontal, CV_32F, 1, 0, 3, 1.0, 0.0, cv::BORDER_DEFAULT);
    cv::Sobel(square, vertical, CV_32F, 0, 1, 3, 1.0, 0.0, cv::BORDER_DEFAULT);
    cv::convertScaleAbs(horizontal, horizontal, 1.0, 0.0);
    cv::convertScaleAbs(vertical, vertical, 1.0, 0.0);
    cv::Mat edgeStrength;
    cv::add(horizontal, vertical, edgeStrength, cv::noArray(), -1);
    const double score = cv::mean(edgeStrength)[0];
    std::stringstream stream;
    std::string scoreText;
    stream << score;
    stream >> scoreText;
    cv::putText(square, scoreText, cv::Point(100, 50), cv::FONT_HERSHEY_SIMPLEX, 2.0,
                cv::Scalar(0, 0, 255), 4, cv::LINE_8, false);
    cv::putText(square, std::to_string(captionNumber), cv::Point(100, 150),
                cv::FONT_HERSHEY_SIMPLEX, 2.0, cv::Scalar(0, 0, 255), 4, cv::LINE_8, false);
    laps.lap(&PhaseTimes::finish);

    cv::imwrite(outputPath, square);
    laps.lap(&PhaseTimes::encode);
    outcome.status = 1;
    outcome.score = score;
    return outcome;
}

void baselineGetStruct1(const std::string& imagePath, const std::string& outputPath,
                        PhaseTimes* phases) {
    Laps laps(phases);
    cv::Mat photograph = cv::imread(imagePath, cv::IMREAD_COLOR);
    laps.lap(&PhaseTimes::decode);
    cv::Mat grey;
    cv::cvtColor(photograph, grey, cv::COLOR_BGR2GRAY, 0);
    cv::GaussianBlur(grey, grey, cv::Size(3, 3), 0, 0, cv::BORDER_DEFAULT);
    cv::medianBlur(grey, grey, 3);
    laps.lap(&PhaseTimes::prepare);
    const std::vector<cv::Vec3f> circles = houghCircles(grey, 390, 460);
    laps.lap(&PhaseTimes::search);
    for (const cv::Vec3f& circle : circles) {
        const cv::Point centre(static_cast<int>(circle[0]), static_cast<int>(circle[1]));
        cv::circle(photograph, centre, static_cast<int>(circle[2]), cv::Scalar(0, 0, 255, 0), 2,
                   cv::LINE_AA, 0);
        cv::circle(photograph, centre, 2, cv::Scalar(98, 23, 255, 0), 2, cv::LINE_AA, 0);
    }
    laps.lap(&PhaseTimes::finish);
    cv::imwrite(outputPath, photograph);
    laps.lap(&PhaseTimes::encode);
}

}  // namespace bench
