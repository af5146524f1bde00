// The disc locator with the settings of both inspection calls, and its circle
// choice, square cut and acceptance band on their own.
#include "disc_locator.h"
#include "named_case.h"
#include "photographs.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>

using namespace quenlar;
using testing_support::saveImage;
using testing_support::ScratchFolder;

namespace {

// True when `window` shares the pixels of `frame` rather than holding a copy.
bool isWindowOf(const cv::Mat& window, const cv::Mat& frame) {
    // Windows of one allocation have the same `datastart`, whereas a clone has its own. The other
    // two comparisons check that the window's first and last bytes lie within the frame's, which
    // matters when the frame is itself a window of a larger image.
    return window.datastart == frame.datastart && window.data >= frame.data && window.dataend <= frame.dataend;
}

// One inspection call's settings and the channels its square must have: 1 when it is cut from the
// smoothed grey frame, 3 when it is cut from the flipped colour frame.
struct SettingsCase : testing_support::NamedCase {
    LocatorSettings settings;
    int squareChannels;
};

const SettingsCase settingsCases[] = {
    {"findcircles", findcirclesSettings, 1},
    {"getscore", getscoreSettings, 3},
};

// Each test below runs once per settings row, with a new scratch folder every time, so the
// photo.png of one test can't be read by another.
class LocateDisc : public ::testing::TestWithParam<SettingsCase> {
protected:
    ScratchFolder folder;

    // Goes through a real file, since the locator takes a path. PNG is lossless, so the pixels
    // read back equal those of `photograph`, which the exact comparison of the grey frame relies
    // on. `frames` belongs to the caller and can be inspected even after the call has raised.
    LocateOutcome locate(const cv::Mat& photograph, DiscFrames& frames, int cropX = 0, int cropY = 0) {
        const std::string path = saveImage(folder.file("photo.png"), photograph);
        return locateDisc(path, cropX, cropY, GetParam().settings, frames);
    }

    // Returns a reference into `frames`, so it is valid only as long as that object; a copy of the
    // header would do for the window check, but a copy of the pixels would not.
    const cv::Mat& cropSource(const DiscFrames& frames) {
        return GetParam().settings.cropSource == CropSource::smoothedGreyFrame ? frames.smoothedGreyFrame
                                                                               : frames.flippedColourFrame;
    }
};

TEST_P(LocateDisc, AcceptsABrightDiscOnTheFirstSearchAsAWindowOfTheCropSource) {
    DiscFrames frames;
    ASSERT_EQ(locate(testing_support::oneDiscPhotograph(), frames), LocateOutcome::accepted);
    EXPECT_NEAR(frames.roundedRadius, 600, 5);
    EXPECT_EQ(frames.discSquare.rows, 2 * frames.roundedRadius);
    EXPECT_EQ(frames.discSquare.cols, 2 * frames.roundedRadius);
    EXPECT_EQ(frames.discSquare.channels(), GetParam().squareChannels);
    EXPECT_TRUE(isWindowOf(frames.discSquare, cropSource(frames)));
    EXPECT_EQ(frames.smoothedGreyFrame.type(), CV_8UC1);
}

TEST_P(LocateDisc, AcceptsOnTheRetryWhenTheFirstChoiceIsADimDisc) {
    // The dim disc has the longer rim and leads the first list; its square is all
    // below the ratio threshold, and the binarised retry keeps only the bright disc.
    DiscFrames frames;
    ASSERT_EQ(locate(testing_support::retryDiscPhotograph(), frames), LocateOutcome::accepted);
    EXPECT_NEAR(frames.roundedRadius, 560, 5);
    // The bright disc is at x 800; the dim one at 2550.
    const cv::Point offset = [&] {
        // locateROI reports the size of the whole image and the window's corner in it; only the
        // corner is used. Corner plus radius gives the centre, so a corner at x 240 with radius
        // 560 means the disc at 800.
        cv::Size whole;
        cv::Point at;
        frames.discSquare.locateROI(whole, at);
        return at;
    }();
    EXPECT_NEAR(offset.x + frames.roundedRadius, 800, 10);
}

// The smoothed grey frame is filled before the search, so it is there even when no circle is
// found, while the square stays empty.
TEST_P(LocateDisc, ReportsNoCircleOnAnEmptyFrame) {
    DiscFrames frames;
    EXPECT_EQ(locate(testing_support::emptyPhotograph(), frames), LocateOutcome::noCircle);
    EXPECT_TRUE(frames.discSquare.empty());
    EXPECT_FALSE(frames.smoothedGreyFrame.empty());
}

TEST_P(LocateDisc, ReportsRetryFailedWhenOnlyADimDiscIsFound) {
    DiscFrames frames;
    EXPECT_EQ(locate(testing_support::dimDiscPhotograph(), frames), LocateOutcome::retryFailed);
    EXPECT_TRUE(frames.discSquare.empty());
}

// The flag tells at which stage the exception came: here the grey conversion had already begun, so
// the margin crop was not the cause.
TEST_P(LocateDisc, RaisesWhenTheSquareReachesPastTheFrame) {
    DiscFrames frames;
    EXPECT_THROW(locate(testing_support::edgeDiscPhotograph(), frames), cv::Exception);
    EXPECT_TRUE(frames.greyConversionBegun);
}

TEST_P(LocateDisc, SmoothedGreyFrameIsTheFlippedMarginViewInGreySmoothed) {
    const cv::Mat photograph = testing_support::oneDiscPhotograph();
    DiscFrames frames;
    // The outcome is ignored on purpose: only the smoothed frame matters here. Unequal margins of
    // 37 and 23 would expose a swap of x and y.
    locate(photograph, frames, 37, 23);

    // The frame in the order of its definition: margin view, flip, grey, smooth.
    cv::Mat flipped;
    // The margins are cut from the left and top of the photograph before the flip; cutting after
    // it would take the 23 rows from the other end. Flip code 0 turns the image upside down and
    // leaves left and right alone.
    cv::flip(photograph(cv::Rect(37, 23, photograph.cols - 37, photograph.rows - 23)), flipped, 0);
    cv::Mat expected;
    cv::cvtColor(flipped, expected, cv::COLOR_BGR2GRAY);
    cv::GaussianBlur(expected, expected, cv::Size(3, 3), 0, 0);
    cv::medianBlur(expected, expected, 3);
    // Sizes must agree before the next line, because cv::norm raises on images of different size.
    // A maximum difference of 0 then means that every pixel is equal.
    ASSERT_EQ(frames.smoothedGreyFrame.size(), expected.size());
    EXPECT_EQ(cv::norm(frames.smoothedGreyFrame, expected, cv::NORM_INF), 0.0);
}

struct MarginCase : testing_support::NamedCase {
    int cropX;
    int cropY;
    bool reachesGrey;  // the error comes from the grey conversion, not the margin crop
};

class LocateDiscMargins : public ::testing::TestWithParam<MarginCase> {};

// The photograph is 60 wide and 40 high. A margin of 60 leaves a valid rectangle of width 0, so
// the crop passes and the grey conversion raises on the empty image; 61 leaves width -1 and the
// crop itself raises.
TEST_P(LocateDiscMargins, RaiseAtTheCropOrAtTheGreyConversion) {
    ScratchFolder folder;
    const std::string path = saveImage(folder.file("small.png"), cv::Mat(40, 60, CV_8UC3, cv::Scalar::all(9)));
    DiscFrames frames;
    EXPECT_THROW(locateDisc(path, GetParam().cropX, GetParam().cropY, findcirclesSettings, frames), cv::Exception);
    EXPECT_EQ(frames.greyConversionBegun, GetParam().reachesGrey);
    EXPECT_TRUE(frames.smoothedGreyFrame.empty());
}

const MarginCase marginCases[] = {
    {"negativeX", -1, 0, false},
    {"negativeY", 0, -1, false},
    {"pastTheRight", 61, 0, false},
    {"pastTheBottom", 0, 41, false},
    {"intMin", INT32_MIN, INT32_MIN, false},
    {"intMax", INT32_MAX, 0, false},
    {"wholeWidthLeavesAnEmptyFrame", 60, 0, true},
    {"wholeHeightLeavesAnEmptyFrame", 0, 40, true},
};

INSTANTIATE_TEST_SUITE_P(DiscLocator, LocateDiscMargins, ::testing::ValuesIn(marginCases), testing_support::CaseName());

TEST(DiscLocator, UnreadablePhotographFailsAtTheCropWithAMarginAndAtGreyWithout) {
    for (const int margin : {0, 1}) {
        // A new object for each margin: the first pass sets the flag, which would otherwise still
        // be set when the second pass checks that it is not.
        DiscFrames frames;
        EXPECT_THROW(locateDisc("/nonexistent/photo.png", margin, 0, findcirclesSettings, frames), cv::Exception);
        EXPECT_EQ(frames.greyConversionBegun, margin == 0) << "margin " << margin;
    }
}

INSTANTIATE_TEST_SUITE_P(DiscLocator, LocateDisc, ::testing::ValuesIn(settingsCases), testing_support::CaseName());

// `chosen` is an index into `circles`. The test compares circles by value, so a row must not hold
// two equal ones.
struct ChoiceCase : testing_support::NamedCase {
    std::vector<cv::Vec3f> circles;
    std::size_t chosen;
};

class CircleChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(CircleChoice, TakesTheFirstCircleWithACentreCoordinateAtLeastTheLastRadius) {
    const cv::Vec3f chosen = chooseCircle(GetParam().circles);
    EXPECT_EQ(chosen, GetParam().circles[GetParam().chosen]);
}

// In barIsTheLastRadius the bar is 620: the first circle's x of 580 exceeds its own radius of 570
// but not the bar, so the second, at 650, is taken. When none reaches the bar, as with 599 against
// 600, the last circle is the fallback.
const ChoiceCase choiceCases[] = {
    {"single", {{10, 10, 600}}, 0},
    {"noneQualifiesGivesTheLast", {{100, 200, 550}, {300, 400, 560}, {500, 599, 600}}, 2},
    {"firstByXEvenWithSmallY", {{600, 5, 550}, {900, 900, 560}, {10, 10, 600}}, 0},
    {"secondByY", {{10, 10, 550}, {20, 640, 560}, {10, 10, 600}}, 1},
    // The last circle's radius is the bar for every circle, not each one's own.
    {"barIsTheLastRadius", {{580, 10, 570}, {650, 10, 640}, {10, 10, 620}}, 1},
    {"equalToTheBarQualifies", {{10, 10, 550}, {620, 10, 560}, {10, 10, 620}}, 1},
};

INSTANTIATE_TEST_SUITE_P(DiscLocator, CircleChoice, ::testing::ValuesIn(choiceCases), testing_support::CaseName());

struct SquareCase : testing_support::NamedCase {
    cv::Vec3f circle;
    int roundedRadius;
    cv::Point corner;
};

class DiscSquareCut : public ::testing::TestWithParam<SquareCase> {};

TEST_P(DiscSquareCut, RoundsHalfToEvenAndTruncatesTheCorner) {
    const cv::Mat frame(1400, 1600, CV_8UC1, cv::Scalar(0));
    // Starts at a value no cut can give, so a radius that was never written would fail the check.
    int radius = -1;
    const cv::Mat square = cutDiscSquare(frame, GetParam().circle, radius);
    EXPECT_EQ(radius, GetParam().roundedRadius);
    cv::Size whole;
    cv::Point corner;
    square.locateROI(whole, corner);
    EXPECT_EQ(corner, GetParam().corner);
    EXPECT_EQ(square.size(), cv::Size(2 * radius, 2 * radius));
}

// The corner is centre minus the rounded radius, cut toward zero. For 600.5 the radius is 600 and
// the corner 700 - 600 = 100; with the unrounded radius it would be 99. In the last row 599.7 -
// 600 = -0.3 becomes 0, where rounding down would give -1 and raise.
const SquareCase squareCases[] = {
    {"halfRoundsDownToEven", {700, 700, 600.5f}, 600, {100, 100}},
    {"halfRoundsUpToEven", {700, 700, 601.5f}, 602, {98, 98}},
    {"cornerJustBelowZeroTruncatesToZero", {599.7f, 650.2f, 600}, 600, {0, 50}},
};

INSTANTIATE_TEST_SUITE_P(DiscLocator, DiscSquareCut, ::testing::ValuesIn(squareCases), testing_support::CaseName());

// 598.9 - 600 = -1.1 truncates to -1, just outside. On the far sides the corner 401 plus 1200 is
// 1601 against 1600 columns, and 201 plus 1200 is 1401 against 1400 rows.
TEST(DiscLocator, SquarePastAnyEdgeRaises) {
    const cv::Mat frame(1400, 1600, CV_8UC1, cv::Scalar(0));
    int radius = -1;
    // Corners at x -1, y -1, and squares one column or one row too far right or down.
    for (const cv::Vec3f& circle : {cv::Vec3f(598.9f, 700, 600), cv::Vec3f(700, 598.9f, 600), cv::Vec3f(1001, 700, 600),
                                    cv::Vec3f(700, 801, 600)}) {
        EXPECT_THROW(cutDiscSquare(frame, circle, radius), cv::Exception) << circle;
    }
}

TEST(DiscLocator, RatioBandIncludesBothEnds) {
    EXPECT_TRUE(ratioAccepted(0.45));
    EXPECT_TRUE(ratioAccepted(0.95));
    EXPECT_TRUE(ratioAccepted(0.7));
    EXPECT_FALSE(ratioAccepted(0.449));
    EXPECT_FALSE(ratioAccepted(0.951));
    // NaN compares false with both ends, so it is refused as long as the check asks for being
    // inside the band; asking for not being outside would accept it.
    EXPECT_FALSE(ratioAccepted(std::nan("")));
}

}  // namespace
