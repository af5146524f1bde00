// The searched frame's geometry on its own: the margin view, the flip, and the
// mapping of points and squares between the frame and the photograph, both
// ways, with margins and squares at the frame's edges.
#include "frame_geometry.h"
#include "named_case.h"

#include <gtest/gtest.h>

using namespace quenlar;

namespace {

// A photograph whose every pixel tells where it is: 100 * row + column.
cv::Mat numberedPhotograph(int cols, int rows) {
    cv::Mat photograph(rows, cols, CV_16UC1);
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < cols; ++x) photograph.at<unsigned short>(y, x) = static_cast<unsigned short>(100 * y + x);
    }
    return photograph;
}

// The frame as the locator makes it: margins cut, then upside down.
cv::Mat frameOf(const cv::Mat& photograph, int cropX, int cropY) {
    cv::Mat frame;
    turnUpsideDown(marginView(photograph, cropX, cropY), frame);
    return frame;
}

struct GeometryCase : testing_support::NamedCase {
    int cols, rows;  // of the photograph
    int cropX, cropY;
    cv::Rect square;  // in the frame; lies inside it
};

class FrameGeometryMapping : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(FrameGeometryMapping, PointsMapToThePixelTheFrameTookAndBack) {
    const GeometryCase& c = GetParam();
    const cv::Mat photograph = numberedPhotograph(c.cols, c.rows);
    const cv::Mat frame = frameOf(photograph, c.cropX, c.cropY);
    ASSERT_EQ(frame.size(), cv::Size(c.cols - c.cropX, c.rows - c.cropY));
    const FrameGeometry geometry{c.cropX, c.cropY, frame.rows};
    // The frame's four corners and one pixel inside it.
    const cv::Point inFrame[] = {{0, 0},
                                 {frame.cols - 1, 0},
                                 {0, frame.rows - 1},
                                 {frame.cols - 1, frame.rows - 1},
                                 {frame.cols / 2, frame.rows / 3}};
    for (const cv::Point& point : inFrame) {
        const cv::Point2d there = geometry.toPhotograph(cv::Point2d(point));
        const cv::Point pixel(static_cast<int>(there.x), static_cast<int>(there.y));
        ASSERT_EQ(cv::Point2d(pixel), there) << point;
        EXPECT_EQ(photograph.at<unsigned short>(pixel), frame.at<unsigned short>(point)) << point;
        EXPECT_EQ(geometry.toFrame(there), cv::Point2d(point)) << point;
    }
    // Between pixel centres too: a circle's centre need not lie on a pixel.
    const cv::Point2d between(0.25, frame.rows - 1.5);
    EXPECT_EQ(geometry.toPhotograph(between), cv::Point2d(0.25 + c.cropX, 0.5 + c.cropY));
    EXPECT_EQ(geometry.toFrame(geometry.toPhotograph(between)), between);
}

TEST_P(FrameGeometryMapping, ASquareMapsToTheSamePixelsUpsideDownAndBack) {
    const GeometryCase& c = GetParam();
    const cv::Mat photograph = numberedPhotograph(c.cols, c.rows);
    const cv::Mat frame = frameOf(photograph, c.cropX, c.cropY);
    const FrameGeometry geometry{c.cropX, c.cropY, frame.rows};
    const cv::Rect inPhotograph = geometry.toPhotograph(c.square);
    ASSERT_EQ(inPhotograph.size(), c.square.size());
    ASSERT_EQ(inPhotograph & cv::Rect(0, 0, c.cols, c.rows), inPhotograph);
    cv::Mat turnedBack;
    turnUpsideDown(photograph(inPhotograph), turnedBack);
    EXPECT_EQ(cv::norm(turnedBack, frame(c.square), cv::NORM_INF), 0.0);
    EXPECT_EQ(geometry.toFrame(inPhotograph), c.square);
}

const GeometryCase geometryCases[] = {
    {"noMargins", 7, 5, 0, 0, {0, 0, 3, 3}},
    {"squareAtTheFramesBottomRight", 7, 5, 0, 0, {4, 2, 3, 3}},
    {"bothMargins", 9, 8, 2, 3, {1, 1, 2, 2}},
    {"squareAtTheFramesTopLeftWithMargins", 9, 8, 2, 3, {0, 0, 4, 4}},
    {"squareAtTheFramesBottomEdgeWithMargins", 9, 8, 2, 3, {3, 3, 2, 2}},
    {"leftMarginOnly", 6, 4, 5, 0, {0, 1, 1, 1}},
    {"topMarginOnly", 4, 6, 0, 5, {3, 0, 1, 1}},
    {"wholeFrameAsTheSquare", 6, 6, 1, 2, {0, 0, 5, 4}},
};

INSTANTIATE_TEST_SUITE_P(FrameGeometry, FrameGeometryMapping, ::testing::ValuesIn(geometryCases),
                         testing_support::CaseName());

TEST(MarginView, MarginsOutsideThePhotographRaise) {
    const cv::Mat photograph = numberedPhotograph(6, 4);
    for (const cv::Point margins : {cv::Point(-1, 0), cv::Point(0, -1), cv::Point(7, 0), cv::Point(0, 5)}) {
        EXPECT_THROW(marginView(photograph, margins.x, margins.y), cv::Exception) << margins;
    }
    // The whole width or height as the margin leaves an empty view, not an error.
    EXPECT_TRUE(marginView(photograph, 6, 0).empty());
    EXPECT_TRUE(marginView(photograph, 0, 4).empty());
}

}  // namespace
