// The close-up stage on its own: side, gamma curve, sharpening and caption boxes.
#include "close_up.h"
#include "named_case.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <climits>

using namespace quenlar;

namespace {

struct SideCase : testing_support::NamedCase {
    std::int32_t halfSize;
    int side;  // 0: raises
};

class CloseUpSide : public ::testing::TestWithParam<SideCase> {};

TEST_P(CloseUpSide, IsTwiceTheHalfSizeOrRaises) {
    if (GetParam().side == 0) {
        EXPECT_THROW(closeUpSide(GetParam().halfSize), cv::Exception);
    } else {
        EXPECT_EQ(closeUpSide(GetParam().halfSize), GetParam().side);
    }
}

const SideCase sideCases[] = {
    {"fiveHundred", 500, 1000},
    {"one", 1, 2},
    {"largestThatDoubles", (1 << 30) - 1, INT_MAX - 1},
    {"zero", 0, 0},
    {"negative", -3, 0},
    {"intMin", INT_MIN, 0},
    {"firstThatOverflows", 1 << 30, 0},
    {"intMax", INT_MAX, 0},
};

INSTANTIATE_TEST_SUITE_P(CloseUp, CloseUpSide, ::testing::ValuesIn(sideCases),
                         testing_support::CaseName());

cv::Mat closeUpOf(const cv::Mat& square, int side, const std::string& caption1 = "",
                  const std::string& caption2 = "") {
    cv::Mat handle = square;
    return makeCloseUp(handle, side, caption1, caption2);
}

TEST(CloseUp, GammaCurveMapsUniformLevels) {
    const int levels[][2] = {{0, 0}, {50, 67}, {100, 119}, {150, 165}, {200, 209}, {255, 255}};
    for (const auto& level : levels) {
        const cv::Mat square(1200, 1200, CV_8UC1, cv::Scalar(level[0]));
        const cv::Mat closeUp = closeUpOf(square, 1000);
        // Away from the boxes a flat area keeps its brightened level.
        EXPECT_EQ(closeUp.at<uchar>(400, 500), level[1]) << "level " << level[0];
        EXPECT_EQ(closeUp.at<uchar>(0, 0), level[1]) << "level " << level[0];
    }
}

TEST(CloseUp, IsResizedToTheSideWithOneChannelAndReleasesTheSquare) {
    cv::Mat frame(1500, 1500, CV_8UC1, cv::Scalar(100));
    cv::Mat square = frame(cv::Rect(10, 20, 1202, 1202));
    const cv::Mat closeUp = makeCloseUp(square, 600, "a", "b");
    EXPECT_EQ(closeUp.size(), cv::Size(600, 600));
    EXPECT_EQ(closeUp.type(), CV_8UC1);
    EXPECT_TRUE(square.empty());
    // The frame under the square is never drawn into.
    EXPECT_EQ(cv::countNonZero(frame != 100), 0);
}

TEST(CloseUp, SharpensAStepWithTheCrossKernel) {
    // Left half 100 (119 after gamma), right half 150 (165): across the step the
    // kernel gives 5*119 - (3*119 + 165) = 73 and 5*165 - (3*165 + 119) = 211.
    cv::Mat square(1000, 1000, CV_8UC1, cv::Scalar(100));
    square.colRange(500, 1000).setTo(cv::Scalar(150));
    const cv::Mat closeUp = closeUpOf(square, 1000);
    EXPECT_EQ(closeUp.at<uchar>(300, 498), 119);
    EXPECT_EQ(closeUp.at<uchar>(300, 499), 73);
    EXPECT_EQ(closeUp.at<uchar>(300, 500), 211);
    EXPECT_EQ(closeUp.at<uchar>(300, 501), 165);
    // The mirrored border keeps the outermost row and column at their level.
    EXPECT_EQ(closeUp.at<uchar>(0, 0), 119);
    EXPECT_EQ(closeUp.at<uchar>(999, 999), 165);
}

TEST(CloseUp, EmptyCaptionsLeaveTwoPlainBoxesAtFixedPixels) {
    const cv::Mat square(1000, 1000, CV_8UC1, cv::Scalar(0));
    const cv::Mat closeUp = closeUpOf(square, 1000);
    cv::Mat expected(1000, 1000, CV_8UC1, cv::Scalar(0));
    expected(cv::Range(830, 860), cv::Range(10, 100)).setTo(210);
    expected(cv::Range(830, 860), cv::Range(775, 905)).setTo(210);
    EXPECT_EQ(cv::norm(closeUp, expected, cv::NORM_INF), 0.0);
}

TEST(CloseUp, CaptionsAreBlackOnTheirBoxesAndBoxTwoCoversAnOverlongCaptionOne) {
    const cv::Mat square(1000, 1000, CV_8UC1, cv::Scalar(0));
    const std::string longCaption(60, 'W');
    const cv::Mat closeUp = closeUpOf(square, 1000, longCaption, "B");

    const cv::Mat box1 = closeUp(cv::Range(830, 860), cv::Range(10, 100));
    EXPECT_GT(cv::countNonZero(box1 == 0), 50);  // caption 1 drawn in black
    // Caption 1 runs on past its box over the image, in black on black, and box 2
    // is drawn over it: box 2 holds only its own caption.
    const cv::Mat box2Alone = closeUpOf(square, 1000, "", "B");
    EXPECT_EQ(cv::norm(closeUp(cv::Range(820, 870), cv::Range(775, 905)),
                       box2Alone(cv::Range(820, 870), cv::Range(775, 905)), cv::NORM_INF),
              0.0);
    // The caption's baseline is row 853: nothing of a capital reaches below it
    // beyond the stroke's thickness.
    EXPECT_EQ(cv::countNonZero(closeUp(cv::Range(856, 860), cv::Range(20, 100)) == 0), 0);
    EXPECT_GT(cv::countNonZero(closeUp(cv::Range(850, 853), cv::Range(20, 100)) == 0), 0);
}

TEST(CloseUp, SmallSidesDrawOnlyWhatFallsInside) {
    const cv::Mat square(1000, 1000, CV_8UC1, cv::Scalar(0));
    // From side 830 down both boxes lie wholly outside.
    const cv::Mat small = closeUpOf(square, 830, "caption", "caption");
    EXPECT_EQ(cv::countNonZero(small), 0);
    // At side 850 the boxes are cut at the bottom edge; box 2 also at the right.
    const cv::Mat cut = closeUpOf(square, 850);
    EXPECT_EQ(cut.at<uchar>(849, 10), 210);
    EXPECT_EQ(cut.at<uchar>(849, 849), 210);
    EXPECT_EQ(cut.at<uchar>(829, 50), 0);
}

}  // namespace
