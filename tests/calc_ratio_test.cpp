// calcRatio, the white-pixel ratio, called through the library's export as a host would.
#include "named_case.h"
#include "quenlar_library.h"

#include <gtest/gtest.h>

#include <cmath>

using testing_support::quenlar;

namespace {

// Scalar::all gives the same level to each channel, so a colour picture filled this way is grey.
cv::Mat filled(int rows, int cols, int type, double level) { return cv::Mat(rows, cols, type, cv::Scalar::all(level)); }

// The background of 60 and the six pixels of 61 lie on either side of the threshold, one level
// apart. 6 of 16 pixels are white: 0.375.
cv::Mat fourByFourWithSixBright() {
    cv::Mat image = filled(4, 4, CV_8UC1, 60);
    const int bright[][2] = {{0, 0}, {0, 3}, {1, 1}, {2, 2}, {3, 0}, {3, 3}};
    for (const auto& at : bright) image.at<uchar>(at[0], at[1]) = 61;
    return image;
}

// The first pixel has one bright byte of three, the other two have three each: 7 of 9 bytes.
// Counting whole pixels could give only thirds.
cv::Mat threePixelsFirstBlue() {
    cv::Mat image = filled(1, 3, CV_8UC3, 255);
    image.at<cv::Vec3b>(0, 0) = cv::Vec3b(255, 0, 0);
    return image;
}

cv::Mat leftThirdBlack() {
    cv::Mat image = filled(5, 9, CV_8UC3, 255);
    image.colRange(0, 3).setTo(cv::Scalar::all(0));
    return image;
}

struct RatioCase : testing_support::NamedCase {
    // A function and not a finished matrix, so the picture is made when the test runs, not while
    // the table is set up at program start.
    cv::Mat (*make)();
    double expected;
};

const RatioCase ratioCases[] = {
    {"all61IsWhite", [] { return filled(7, 5, CV_8UC1, 61); }, 1.0},
    {"all60IsBlack", [] { return filled(7, 5, CV_8UC1, 60); }, 0.0},
    {"sixOfSixteen", fourByFourWithSixBright, 0.375},
    {"everyByteOfAColourRow", threePixelsFirstBlue, 7.0 / 9.0},
    {"leftThirdBlack", leftThirdBlack, 2.0 / 3.0},
};

class RatioTable : public ::testing::TestWithParam<RatioCase> {};

TEST_P(RatioTable, GivesTheShareOfWhiteBytes) {
    const cv::Mat image = GetParam().make();
    EXPECT_DOUBLE_EQ(quenlar().calcRatio(image), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(CalcRatio, RatioTable, ::testing::ValuesIn(ratioCases), testing_support::CaseName());

// The NaN of x86-64's 0/0, sign bit set, on every processor (ARM's and
// RISC-V's 0/0 gives the positive one), and so its text.
TEST(CalcRatio, EmptyMatrixGivesNegativeNaN) {
    const double ratio = quenlar().calcRatio(cv::Mat());
    EXPECT_TRUE(std::isnan(ratio));
    EXPECT_TRUE(std::signbit(ratio));
    EXPECT_EQ(quenlar().convertString(ratio), "-nan");
}

TEST(CalcRatio, WindowAndContinuousCopyAgreeAndCallerPixelsStay) {
    cv::Mat frame(300, 400, CV_8UC3);
    // The fixed seed gives the same pixels on each run, so the bounds at the end cannot fail by
    // chance.
    cv::RNG(7).fill(frame, cv::RNG::UNIFORM, 0, 256);
    // A window shares the frame's memory: its rows hold 450 bytes but start 1200 apart. Code that
    // walks it as one block would count pixels beside the window.
    const cv::Mat window = frame(cv::Rect(37, 20, 150, 150));
    const cv::Mat before = window.clone();

    const double fromWindow = quenlar().calcRatio(window);
    EXPECT_DOUBLE_EQ(fromWindow, quenlar().calcRatio(window.clone()));
    // The largest difference over all bytes; 0 means that not one was changed.
    EXPECT_EQ(cv::norm(window, before, cv::NORM_INF), 0.0);
    EXPECT_GT(fromWindow, 0.7);  // about 195/256 of uniform bytes exceed 60
    EXPECT_LT(fromWindow, 0.82);
}

TEST(CalcRatio, ErrorOfTheBinarisationGivesNaNAtTheExport) {
    // 32-bit integers have no binarisation; the export stops the error.
    EXPECT_TRUE(std::isnan(quenlar().calcRatio(filled(3, 3, CV_32SC1, 100))));
}

}  // namespace
