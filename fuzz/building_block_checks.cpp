/*
 * Checks calcRatio and convertString against answers worked out here with OpenCV and snprintf.
 * Each check takes its argument from the Call, makes the call, and hands any disagreement to
 * require; the returned text names the outcome reached.
 */
#include "export_checks.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace fuzz {
namespace {

// The ratio the written behaviour defines: the share of the image's bytes,
// every channel of every pixel, that binarising at 60 makes 255.
double expectedRatio(const cv::Mat& image) {
    cv::Mat binarised;
    // The comparison is strict: a byte of 60 becomes 0 and one of 61 becomes 255.
    cv::threshold(image, binarised, 60, 255, cv::THRESH_BINARY);
    // countNonZero takes one channel only, so the channels are laid out as columns: 100 BGR pixels
    // in a row become 300 bytes.
    const cv::Mat bytes = binarised.reshape(1);
    return double(cv::countNonZero(bytes)) / (double(bytes.rows) * double(bytes.cols));
}

}  // namespace

std::string checkCalcRatio(const Call& call) {
    // As the library loads it: a file OpenCV refuses (an oversized header raises)
    // is an empty photograph.
    cv::Mat photograph;
    try {
        if (call.photograph != nullptr) photograph = cv::imread(call.photograph, cv::IMREAD_COLOR);
    } catch (const cv::Exception&) {
        photograph.release();
    }
    cv::Mat image;
    if (!photograph.empty()) {
        switch (static_cast<RatioImage>(call.input.ratioImage)) {
            case RatioImage::asLoaded: image = photograph; break;
            case RatioImage::grey: cv::cvtColor(photograph, image, cv::COLOR_BGR2GRAY); break;
            case RatioImage::greyWindow: {
                cv::Mat grey;
                cv::cvtColor(photograph, grey, cv::COLOR_BGR2GRAY);
                // A view into the larger grey image, whose rows need not follow each other in
                // memory. The rounding keeps it inside and never empty: 5 columns give columns 1
                // to 3, and 1 column gives itself.
                image = grey(cv::Rect(grey.cols / 4, grey.rows / 4, (grey.cols + 1) / 2, (grey.rows + 1) / 2));
                break;
            }
            case RatioImage::wideIntegers: photograph.convertTo(image, CV_32S); break;
        }
    }
    // Copying a Mat shares its pixels, so only a clone can show a change made by the call.
    const cv::Mat before = image.clone();
    const double ratio = calcRatio(image);
    require(image.empty() || cv::norm(image, before, cv::NORM_INF) == 0, "calcRatio changed the caller's pixels");
    if (image.empty() || image.depth() == CV_32S) {
        require(std::isnan(ratio), "calcRatio of an empty or 32-bit matrix is not NaN");
        return "calcRatio NaN";
    }
    // Compared without a tolerance, so the result must be the very same double.
    require(ratio == expectedRatio(image), "calcRatio is not the share of bytes above 60");
    return "calcRatio ratio";
}

std::string checkConvertString(const Call& call) {
    double value;
    // Copies the bits instead of converting the integer, so infinities, NaNs and tiny values can
    // all occur.
    std::memcpy(&value, &call.input.number, sizeof value);
    char expected[64];
    // %g keeps six significant digits, so 1234567 gives 1.23457e+06 and the buffer has ample room.
    std::snprintf(expected, sizeof expected, "%g", value);
    require(convertString(value) == expected, std::string("convertString is not the %g text ") + expected);
    return "convertString text";
}

}  // namespace fuzz
