// The own circle transform against cv::HoughCircles(HOUGH_GRADIENT): the same
// circles in the same order, every float bit for bit, on one OpenCV thread and
// on several.
#include "disc_locator.h"
#include "hough_gradient.h"
#include "named_case.h"
#include "photographs.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <functional>
#include <sstream>

using quenlar::houghGradientCircles;
using testing_support::Disc;

namespace {

// A grey frame as the inspections search it: drawn discs with grain, blurred
// by `blur` (a Gaussian's deviation, 0 for none), grey, smoothed.
cv::Mat searchedFrame(cv::Size size, const std::vector<Disc>& discs, double noise, double blur = 0, unsigned seed = 42,
                      int background = 20) {
    cv::Mat colour = testing_support::drawPhotograph(size, discs, background, noise, seed);
    if (blur > 0) cv::GaussianBlur(colour, colour, cv::Size(), blur);
    cv::Mat grey;
    quenlar::makeSmoothedGrey(colour, grey);
    return grey;
}

// The frame of the inspections' retry: the smoothed frame binarised.
cv::Mat binarised(const cv::Mat& grey, double level) {
    cv::Mat binary;
    cv::threshold(grey, binary, level, 255, cv::THRESH_BINARY);
    return binary;
}

// Which of OpenCV's two ways of finding a centre's radius the frame takes: a
// list of the edge pixels while there are fewer of them than the largest
// radius squared, else a scan of the window around each centre.
enum class RadiusPath { pointList, window };

struct Arguments {
    double dp = 3, minDist = 1500, canny = quenlar::cannyUpperThreshold, acc = 100;
    int minRadius = quenlar::discRadii.minRadius, maxRadius = quenlar::discRadii.maxRadius;
};

Arguments withRadii(int minRadius, int maxRadius, Arguments a = {}) {
    a.minRadius = minRadius;
    a.maxRadius = maxRadius;
    return a;
}

const Arguments overlay = withRadii(quenlar::overlayRadii.minRadius, quenlar::overlayRadii.maxRadius);
const Arguments smallRadii = withRadii(40, 75);

struct TransformCase : testing_support::NamedCase {
    std::function<cv::Mat()> frame;
    Arguments arguments;
    RadiusPath path;
};

std::string listed(const std::vector<cv::Vec3f>& circles) {
    std::ostringstream text;
    text.precision(9);
    for (const cv::Vec3f& c : circles) text << "  (" << c[0] << ", " << c[1] << ", " << c[2] << ")\n";
    return text.str();
}

const TransformCase transformCases[] = {
    // The inspections' frames: few edges, the point list.
    {"CleanDisc",
     [] {
         return searchedFrame({1600, 1400}, {{{800, 700}, 600, 230}}, 0);
     },
     {},
     RadiusPath::pointList},
    {"GrainedDisc",
     [] {
         return searchedFrame({1600, 1400}, {{{800, 700}, 600, 230}}, 6);
     },
     {},
     RadiusPath::pointList},
    {"GrainedDiscOtherSeed",
     [] {
         return searchedFrame({1600, 1400}, {{{812, 690}, 590, 200}}, 6, 0, 7);
     },
     {},
     RadiusPath::pointList},
    {"SlightlyBlurredDisc",
     [] {
         return searchedFrame({1600, 1400}, {{{800, 700}, 600, 230}}, 6, 2);
     },
     {},
     RadiusPath::pointList},
    {"HeavilyBlurredDisc",
     [] {
         return searchedFrame({1600, 1400}, {{{800, 700}, 600, 230}}, 3, 8);
     },
     {},
     RadiusPath::pointList},
    {"DimDisc",
     [] {
         return searchedFrame({1600, 1400}, {{{800, 700}, 600, 50}}, 6);
     },
     {},
     RadiusPath::pointList},
    {"OverlayDisc",
     [] {
         return searchedFrame({1300, 1200}, {{{650, 600}, 420, 230}}, 6);
     },
     overlay, RadiusPath::pointList},
    {"DiscPastTheLeftEdge",
     [] {
         return searchedFrame({1600, 1400}, {{{160, 700}, 600, 230}}, 6);
     },
     {},
     RadiusPath::pointList},
    {"DiscPastTheBottomRightCorner",
     [] {
         return searchedFrame({1500, 1300}, {{{1300, 1150}, 640, 230}}, 6);
     },
     {},
     RadiusPath::pointList},
    // Discs far enough apart for several circles, and one too near to count.
    {"SeveralDiscs",
     [] {
         return searchedFrame({3400, 1400}, {{{800, 700}, 560, 230}, {{2550, 700}, 660, 120}, {{2900, 300}, 540, 90}},
                              6);
     },
     {},
     RadiusPath::pointList},
    {"RetryOfSeveralDiscs",
     [] {
         return binarised(searchedFrame({3400, 1400}, {{{800, 700}, 560, 230}, {{2550, 700}, 660, 50}}, 6), 100);
     },
     {},
     RadiusPath::pointList},
    {"NoDiscOnGrain",
     [] {
         return searchedFrame({1300, 1200}, {}, 6);
     },
     {},
     RadiusPath::pointList},
    {"FlatFrame", [] { return cv::Mat(900, 800, CV_8UC1, cv::Scalar(128)); }, {}, RadiusPath::pointList},
    // Twelve megapixels: a wide accumulator, many rows per centre.
    {"TwelveMegapixels",
     [] {
         return searchedFrame({4000, 3000}, {{{1200, 1500}, 600, 230}, {{3000, 1400}, 560, 200}}, 6);
     },
     {},
     RadiusPath::pointList},
    // Grain at several levels: edges everywhere, many candidate centres.
    {"GrainLevel12",
     [] {
         return searchedFrame({900, 800}, {{{450, 400}, 380, 230}}, 12);
     },
     withRadii(330, 420), RadiusPath::pointList},
    {"GrainLevel20SmallRadii",
     [] {
         return searchedFrame({420, 380}, {{{210, 190}, 60, 230}}, 20);
     },
     smallRadii, RadiusPath::window},
    {"GrainLevel40SmallRadii",
     [] {
         return searchedFrame({420, 380}, {{{200, 200}, 55, 200}}, 40, 0, 3);
     },
     smallRadii, RadiusPath::window},
    {"BlurredGrainSmallRadii",
     [] {
         return searchedFrame({420, 380}, {{{210, 190}, 60, 230}}, 20, 1.5);
     },
     smallRadii, RadiusPath::pointList},
    {"GrainOnlySmallRadii",
     [] {
         return searchedFrame({400, 400}, {}, 30, 0, 9);
     },
     smallRadii, RadiusPath::window},
    // Centres a few pixels apart: every candidate and its rank show.
    {"GrainManyCirclesSmallRadii",
     [] {
         return searchedFrame({420, 380}, {{{210, 190}, 60, 230}}, 20, 0, 4);
     },
     withRadii(40, 75, {3, 4, 30, 60}), RadiusPath::window},
    {"GrainManyCirclesListed",
     [] {
         return searchedFrame({500, 420}, {{{250, 210}, 150, 230}}, 12, 0, 6);
     },
     withRadii(120, 180, {3, 5, 30, 50}), RadiusPath::pointList},
    {"BinarisedGrainSmallRadii",
     [] {
         return binarised(searchedFrame({400, 360}, {}, 30, 0, 5), 20);
     },
     smallRadii, RadiusPath::window},
    // A window of a larger frame: rows that do not follow each other in memory.
    {"WindowOfALargerFrame",
     [] {
         return searchedFrame({1800, 1500}, {{{900, 760}, 600, 230}}, 6)(cv::Rect(70, 40, 1650, 1420));
     },
     {},
     RadiusPath::pointList},
    // Frames smaller than any radius, and a few pixels wide.
    {"TinyFrame",
     [] {
         return searchedFrame({5, 4}, {{{2, 2}, 1, 230}}, 0);
     },
     withRadii(0, 3, {1, 1, 30, 1}), RadiusPath::window},
    {"OneRowFrame",
     [] {
         return searchedFrame({300, 1}, {}, 40);
     },
     withRadii(1, 20, {2, 1, 30, 1}), RadiusPath::pointList},
    {"SmallFrameForLargeRadii",
     [] {
         return searchedFrame({200, 150}, {{{100, 75}, 60, 230}}, 6);
     },
     {},
     RadiusPath::pointList},
    // The transform's other arguments: a whole dp of each parity, the radius
    // bounds OpenCV mends (no largest radius, a largest below the smallest).
    {"DpOne",
     [] {
         return searchedFrame({600, 500}, {{{300, 250}, 150, 230}}, 6);
     },
     withRadii(120, 180, {1, 300}), RadiusPath::pointList},
    {"DpTwo",
     [] {
         return searchedFrame({600, 500}, {{{300, 250}, 150, 230}}, 6);
     },
     withRadii(120, 180, {2, 300}), RadiusPath::pointList},
    {"DpFive",
     [] {
         return searchedFrame({600, 500}, {{{300, 250}, 150, 230}}, 6);
     },
     withRadii(120, 180, {5, 300}), RadiusPath::pointList},
    {"NoLargestRadius",
     [] {
         return searchedFrame({300, 260}, {{{150, 130}, 70, 230}}, 6);
     },
     withRadii(50, 0, {3, 50, 30, 40}), RadiusPath::pointList},
    {"LargestBelowSmallest",
     [] {
         return searchedFrame({300, 260}, {{{150, 130}, 70, 230}}, 6);
     },
     withRadii(69, 10, {3, 50, 30, 10}), RadiusPath::pointList},
    {"NegativeSmallestRadius",
     [] {
         return searchedFrame({300, 260}, {{{150, 130}, 70, 230}}, 6);
     },
     withRadii(-5, 80, {3, 40, 30, 30}), RadiusPath::pointList},
    // Handed to OpenCV: a fractional dp, centres only.
    {"FractionalDp",
     [] {
         return searchedFrame({600, 500}, {{{300, 250}, 150, 230}}, 6);
     },
     withRadii(120, 180, {1.5, 300}), RadiusPath::pointList},
    {"CentresOnly",
     [] {
         return searchedFrame({600, 500}, {{{300, 250}, 150, 230}}, 6);
     },
     withRadii(120, -1, {3, 300}), RadiusPath::pointList},
};

class HoughGradient : public ::testing::TestWithParam<TransformCase> {
protected:
    void TearDown() override { cv::setNumThreads(-1); }
};

TEST_P(HoughGradient, GivesOpenCVsCirclesBitForBit) {
    const TransformCase& row = GetParam();
    const cv::Mat frame = row.frame();
    const Arguments& a = row.arguments;

    // The case reaches the path it is named for.
    cv::Mat edges;
    cv::Canny(frame, edges, std::max(1, cvRound(a.canny) / 2), cvRound(a.canny), 3);
    const int smallest = std::max(0, a.minRadius);
    const double largest = a.maxRadius <= 0          ? std::max(frame.rows, frame.cols)
                           : a.maxRadius <= smallest ? smallest + 2
                                                     : a.maxRadius;
    ASSERT_EQ(cv::countNonZero(edges) >= largest * largest, row.path == RadiusPath::window);

    for (const int threads : {1, 4}) {
        SCOPED_TRACE("OpenCV threads: " + std::to_string(threads));
        cv::setNumThreads(threads);
        std::vector<cv::Vec3f> expected;
        cv::HoughCircles(frame, expected, cv::HOUGH_GRADIENT, a.dp, a.minDist, a.canny, a.acc, a.minRadius,
                         a.maxRadius);
        const std::vector<cv::Vec3f> found =
            houghGradientCircles(frame, a.dp, a.minDist, a.canny, a.acc, a.minRadius, a.maxRadius);
        ASSERT_EQ(found.size(), expected.size()) << "OpenCV:\n" << listed(expected) << "own:\n" << listed(found);
        EXPECT_TRUE(expected.empty() ||
                    std::memcmp(found.data(), expected.data(), found.size() * sizeof(cv::Vec3f)) == 0)
            << "OpenCV:\n"
            << listed(expected) << "own:\n"
            << listed(found);
    }
}

INSTANTIATE_TEST_SUITE_P(AgainstOpenCV, HoughGradient, ::testing::ValuesIn(transformCases),
                         testing_support::CaseName());

// Arguments cv::HoughCircles refuses are refused alike, with its exception.
struct RefusedCase : testing_support::NamedCase {
    cv::Mat frame;
    Arguments arguments;
};

TEST(HoughGradientRefusal, RefusesWhatOpenCVRefuses) {
    const cv::Mat grey(100, 100, CV_8UC1, cv::Scalar(0));
    const RefusedCase cases[] = {
        {"EmptyFrame", cv::Mat(), {}},     {"ColourFrame", cv::Mat(100, 100, CV_8UC3, cv::Scalar::all(0)), {}},
        {"ZeroDp", grey, {0, 1500}},       {"ZeroMinDist", grey, {3, 0}},
        {"ZeroCanny", grey, {3, 1500, 0}}, {"ZeroAccumulatorThreshold", grey, {3, 1500, 30, 0}},
    };
    for (const RefusedCase& row : cases) {
        SCOPED_TRACE(row.name);
        const Arguments& a = row.arguments;
        std::vector<cv::Vec3f> circles;
        EXPECT_THROW(cv::HoughCircles(row.frame, circles, cv::HOUGH_GRADIENT, a.dp, a.minDist, a.canny, a.acc,
                                      a.minRadius, a.maxRadius),
                     cv::Exception);
        EXPECT_THROW(houghGradientCircles(row.frame, a.dp, a.minDist, a.canny, a.acc, a.minRadius, a.maxRadius),
                     cv::Exception);
    }
}

}  // namespace
