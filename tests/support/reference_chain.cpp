#include "reference_chain.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace reference_chain {
namespace {

// cv::imread in colour; a file OpenCV refuses to decode counts as unreadable.
cv::Mat load(const std::string& path) {
    try {
        return cv::imread(path, cv::IMREAD_COLOR);
    } catch (const cv::Exception&) {
        return cv::Mat();
    }
}

// What cv::imwrite does with `image` at `path`: it raises when no writer matches
// the path's extension or the image is empty, and returns false when the file
// cannot be created. The writer is looked up from the whole path, as cv::imwrite
// looks it up. A caller's own writer, when it has one, makes the file instead.
bool write(Outcome& outcome, const Hooks& hooks, const std::string& path, const cv::Mat& image) {
    if (hooks.write) return hooks.write(path, image);
    WrittenFile file;
    cv::imencode(path, image, file.bytes);
    const std::filesystem::path target(path);
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    std::error_code ignored;
    if (!std::filesystem::is_directory(folder, ignored) || std::filesystem::is_directory(target, ignored)) {
        return false;
    }
    file.image = image.clone();
    outcome.files[path] = std::move(file);
    return true;
}

// A write whose false result counts as a failure.
void writeOrRaise(Outcome& outcome, const Hooks& hooks, const std::string& path, const cv::Mat& image) {
    if (!write(outcome, hooks, path, image)) {
        throw std::runtime_error("not written: " + path);
    }
}

void finished(const Hooks& hooks, Work work) {
    if (hooks.done) hooks.done(work);
}

// The share of bytes above 60, over every byte of every row.
double whiteShare(const cv::Mat& square) {
    cv::Mat binary;
    cv::threshold(square, binary, 60, 255, cv::THRESH_BINARY);
    const cv::Mat bytes = binary.reshape(1);
    return static_cast<double>(cv::countNonZero(bytes)) /
           (static_cast<double>(bytes.rows) * static_cast<double>(bytes.cols));
}

bool inBand(double ratio) { return 0.45 <= ratio && ratio <= 0.95; }

// The square of side 2R around `circle`, R the radius rounded half to even, its
// corner the centre minus R in single precision truncated toward zero; a window
// of `source`, raising when it does not lie inside.
cv::Mat squareAround(const cv::Mat& source, const cv::Vec3f& circle, LocatorTrace& trace) {
    const int r = static_cast<int>(std::lrint(circle[2]));
    const float left = circle[0] - static_cast<float>(r);
    const float top = circle[1] - static_cast<float>(r);
    const cv::Rect rect(static_cast<int>(left), static_cast<int>(top), 2 * r, 2 * r);
    trace.checkedCircles.push_back(circle);
    trace.checkedSquares.push_back(rect);
    cv::Mat square = source(rect);
    trace.roundedRadius = r;
    return square;
}

// The disc search on the smoothed grey frame: first search, the choice, the
// ratio check, and the one retry on the frame binarised at `retryThreshold`,
// which takes the last circle it finds.
Located locate(const cv::Mat& grey, const cv::Mat& cropSource, double retryThreshold, cv::Mat& square,
               LocatorTrace& trace) {
    std::vector<cv::Vec3f> circles;
    cv::HoughCircles(grey, circles, cv::HOUGH_GRADIENT, 3, 1500, 30, 100, 530, 670);
    trace.firstCircles = circles;
    if (circles.empty()) {
        return trace.located = Located::noCircle;
    }
    const float lastRadius = circles.back()[2];
    cv::Vec3f chosen = circles.back();
    for (const cv::Vec3f& circle : circles) {
        if (circle[0] >= lastRadius || circle[1] >= lastRadius) {
            chosen = circle;
            break;
        }
    }
    square = squareAround(cropSource, chosen, trace);
    trace.ratios.push_back(whiteShare(square));
    if (inBand(trace.ratios.back())) {
        return trace.located = Located::accepted;
    }

    cv::Mat binary;
    cv::threshold(grey, binary, retryThreshold, 255, cv::THRESH_BINARY);
    // A list of its own: cv::HoughCircles leaves its output as it was when it
    // finds nothing, and the retry's list holds only what the retry found.
    circles.clear();
    cv::HoughCircles(binary, circles, cv::HOUGH_GRADIENT, 3, 1500, 30, 100, 530, 670);
    trace.retryCircles = circles;
    if (circles.empty()) {
        return trace.located = Located::retryFailed;
    }
    square = squareAround(cropSource, circles.back(), trace);
    trace.ratios.push_back(whiteShare(square));
    return trace.located = inBand(trace.ratios.back()) ? Located::accepted : Located::retryFailed;
}

// The grey conversion of a colour image, smoothed in place.
void smoothedGrey(const cv::Mat& colour, cv::Mat& grey) {
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY, 0);
    cv::GaussianBlur(grey, grey, cv::Size(3, 3), 0, 0, cv::BORDER_DEFAULT);
    cv::medianBlur(grey, grey, 3);
}

// The close-up: resized, brightened by the gamma curve on the unit range,
// sharpened, boxed and captioned.
cv::Mat closeUpOf(const cv::Mat& square, std::int32_t halfSize, const std::string& caption1,
                  const std::string& caption2) {
    // The side 2 * halfSize must be a positive 32-bit size.
    if (halfSize <= 0 || halfSize >= (std::int32_t{1} << 30)) {
        throw std::length_error("no positive close-up side");
    }
    const int side = 2 * halfSize;
    cv::Mat resized;
    cv::resize(square, resized, cv::Size(side, side), 0, 0, cv::INTER_AREA);
    resized.convertTo(resized, CV_64F, 0.00392156862745098, 0);
    const double log60 = std::log10(60.0);
    const double log150 = std::log10(150.0);
    const double exponent = 1 / (log150 / log60);
    cv::Mat brightened;
    cv::pow(resized, exponent, brightened);
    brightened.convertTo(brightened, CV_8U, 255, 0);
    const cv::Mat kernel = (cv::Mat_<signed char>(3, 3) << 0, -1, 0, -1, 5, -1, 0, -1, 0);
    cv::Mat closeUp;
    cv::filter2D(brightened, closeUp, brightened.depth(), kernel, cv::Point(-1, -1), 0, cv::BORDER_DEFAULT);
    const cv::Scalar boxGrey(210, 210, 210, 0);
    const cv::Scalar black(0, 0, 0, 0);
    cv::rectangle(closeUp, cv::Rect(10, 830, 90, 30), boxGrey, cv::FILLED, cv::LINE_8, 0);
    cv::putText(closeUp, caption1, cv::Point(20, 853), cv::FONT_HERSHEY_SIMPLEX, 0.8, black, 2, cv::LINE_8, false);
    cv::rectangle(closeUp, cv::Rect(775, 830, 130, 30), boxGrey, cv::FILLED, cv::LINE_8, 0);
    cv::putText(closeUp, caption2, cv::Point(785, 853), cv::FONT_HERSHEY_SIMPLEX, 0.8, black, 2, cv::LINE_8, false);
    return closeUp;
}

// printf's %g: six significant digits, the text a default stream writes.
std::string scoreText(double score) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", score);
    return text;
}

}  // namespace

cv::Mat flippedFrame(const cv::Mat& photograph, int cropX, int cropY) {
    if (cropX < 0 || cropY < 0 || cropX > photograph.cols || cropY > photograph.rows) {
        throw std::out_of_range("margin outside the photograph");
    }
    const cv::Mat view = photograph(cv::Rect(cropX, cropY, photograph.cols - cropX, photograph.rows - cropY));
    cv::Mat flipped;
    cv::flip(view, flipped, 0);
    return flipped;
}

Outcome findcircles(const FindcirclesCall& call, LocatorTrace& trace, const Hooks& hooks) {
    trace = LocatorTrace();
    Outcome outcome;
    std::int32_t status = -1;
    std::int32_t radius = -1;

    cv::Mat flipped;
    try {
        const cv::Mat photograph = load(call.imagePath);
        finished(hooks, Work::decode);
        flipped = flippedFrame(photograph, call.cropX, call.cropY);
    } catch (const std::exception&) {
        return outcome;  // before the grey conversion: nothing written
    }

    cv::Mat grey;
    try {
        smoothedGrey(flipped, grey);
        finished(hooks, Work::prepare);
        cv::Mat square;
        const Located located = locate(grey, grey, 70, square, trace);
        finished(hooks, Work::search);
        switch (located) {
            case Located::noCircle: write(outcome, hooks, call.framePath, grey); break;
            case Located::retryFailed:
                if (call.saveFrame == 1) {
                    write(outcome, hooks, call.framePath, grey);
                }
                break;
            case Located::accepted: {
                radius = trace.roundedRadius;
                const cv::Mat closeUp = closeUpOf(square, call.halfSize, call.caption1, call.caption2);
                finished(hooks, Work::finish);
                writeOrRaise(outcome, hooks, call.outputPath, closeUp);
                if (call.saveFrame == 1) {
                    writeOrRaise(outcome, hooks, call.framePath, grey);
                }
                status = 1;
                break;
            }
            case Located::raised: break;
        }
        finished(hooks, Work::encode);
    } catch (const std::exception&) {
        outcome.logLines.push_back(call.framePath);
        try {
            write(outcome, hooks, call.framePath, grey);
        } catch (const std::exception&) {
            // an empty frame or a path with no writer: nothing saved
        }
    }
    outcome.record = testing_support::expectedRecordBytes(status, -1.0, radius);
    return outcome;
}

Outcome getscore(const GetscoreCall& call, LocatorTrace& trace, const Hooks& hooks) {
    trace = LocatorTrace();
    Outcome outcome;
    try {
        cv::Mat flipped;
        {
            const cv::Mat photograph = load(call.imagePath);
            finished(hooks, Work::decode);
            flipped = flippedFrame(photograph, call.cropX, call.cropY);
        }
        cv::Mat grey;
        smoothedGrey(flipped, grey);
        finished(hooks, Work::prepare);
        cv::Mat square;
        const Located located = locate(grey, flipped, 60, square, trace);
        finished(hooks, Work::search);
        if (located != Located::accepted) {
            return outcome;
        }
        cv::Mat dx;
        cv::Mat dy;
        cv::Sobel(square, dx, CV_32F, 1, 0, 3, 1.0, 0.0, cv::BORDER_DEFAULT);
        cv::Sobel(square, dy, CV_32F, 0, 1, 3, 1.0, 0.0, cv::BORDER_DEFAULT);
        cv::convertScaleAbs(dx, dx, 1.0, 0.0);
        cv::convertScaleAbs(dy, dy, 1.0, 0.0);
        cv::Mat edges;
        cv::add(dx, dy, edges, cv::noArray(), -1);
        const double score = cv::mean(edges)[0];
        trace.score = score;

        const cv::Scalar red(0, 0, 255);
        cv::putText(square, scoreText(score), cv::Point(100, 50), cv::FONT_HERSHEY_SIMPLEX, 2.0, red, 4, cv::LINE_8,
                    false);
        cv::putText(square, std::to_string(call.captionNumber), cv::Point(100, 150), cv::FONT_HERSHEY_SIMPLEX, 2.0, red,
                    4, cv::LINE_8, false);
        finished(hooks, Work::finish);
        writeOrRaise(outcome, hooks, call.outputPath, square);
        finished(hooks, Work::encode);
        outcome.record = testing_support::expectedRecordBytes(1, score, -1);
    } catch (const std::exception&) {
        outcome.files.clear();
    }
    return outcome;
}

Outcome getStruct1(const std::string& imagePath, const std::string& outputPath, std::vector<cv::Vec3f>& circles,
                   const Hooks& hooks) {
    circles.clear();
    Outcome outcome;
    try {
        cv::Mat photograph = load(imagePath);
        finished(hooks, Work::decode);
        cv::Mat grey;
        smoothedGrey(photograph, grey);
        finished(hooks, Work::prepare);
        cv::HoughCircles(grey, circles, cv::HOUGH_GRADIENT, 3, 1500, 30, 100, 390, 460);
        finished(hooks, Work::search);
        for (const cv::Vec3f& circle : circles) {
            const cv::Point centre(static_cast<int>(circle[0]), static_cast<int>(circle[1]));
            cv::circle(photograph, centre, static_cast<int>(circle[2]), cv::Scalar(0, 0, 255, 0), 2, cv::LINE_AA, 0);
            cv::circle(photograph, centre, 2, cv::Scalar(98, 23, 255, 0), 2, cv::LINE_AA, 0);
        }
        finished(hooks, Work::finish);
        write(outcome, hooks, outputPath, photograph);
        finished(hooks, Work::encode);
    } catch (const std::exception&) {
        outcome.files.clear();
    }
    return outcome;
}

}  // namespace reference_chain
