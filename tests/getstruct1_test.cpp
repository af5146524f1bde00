// getStruct1 called through the library's export: every circle of the smaller disc
// drawn on the photograph as loaded, and the calls that must leave the output alone.
#include "disc_locator.h"
#include "photographs.h"
#include "quenlar_library.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

using testing_support::readFile;
using testing_support::samePixels;
using testing_support::saveImage;
using testing_support::ScratchFolder;
using testing_support::treeOf;
using testing_support::writeFile;

namespace {

// The exports bound by name (the name quenlar is the library's own namespace here).
const testing_support::QuenlarLibrary& bound() { return testing_support::quenlar(); }

// A disc of radius about 420, off the frame's middle row so that a flipped
// photograph would show.
cv::Mat smallDiscPhotograph() { return testing_support::drawPhotograph({1600, 1400}, {{{761, 652}, 421, 230}}); }

// Two discs far enough apart to be found both.
cv::Mat twoSmallDiscsPhotograph() {
    return testing_support::drawPhotograph({3400, 1400}, {{{800, 650}, 420, 230}, {{2500, 760}, 430, 200}});
}

cv::Mat greyOnly(const cv::Mat& photograph) {
    cv::Mat grey;
    cv::cvtColor(photograph, grey, cv::COLOR_BGR2GRAY);
    return grey;
}

// ---- Circles drawn on the photograph as loaded --------------------------------

struct OverlayCase {
    const char* name;
    std::function<cv::Mat()> photograph;
    std::size_t circleCount;
};

void PrintTo(const OverlayCase& c, std::ostream* os) { *os << c.name; }

const OverlayCase overlayCases[] = {
    {"oneDisc", smallDiscPhotograph, 1},
    {"twoDiscs", twoSmallDiscsPhotograph, 2},
    // Loaded in colour, so the marks are red even on a grey file.
    {"greyFileLoadedInColour", [] { return greyOnly(smallDiscPhotograph()); }, 1},
};

class GetStruct1Overlay : public ::testing::TestWithParam<OverlayCase> {
protected:
    ScratchFolder scratch;
};

TEST_P(GetStruct1Overlay, DrawsEveryCircleTruncatedOnThePhotographAsLoaded) {
    const std::string input = saveImage(scratch.file("photo.png"), GetParam().photograph());
    const std::string output = scratch.file("marked.png");

    bound().getStruct1(input.c_str(), output.c_str());

    cv::Mat expected = cv::imread(input, cv::IMREAD_COLOR);
    cv::Mat grey;
    quenlar::makeSmoothedGrey(expected, grey);
    const std::vector<cv::Vec3f> circles = quenlar::searchCircles(grey, quenlar::overlayRadii);
    ASSERT_EQ(circles.size(), GetParam().circleCount);
    // Some value has a fraction above one half, so rounding would draw elsewhere.
    bool roundingDiffers = false;
    for (const cv::Vec3f& circle : circles) {
        for (int i = 0; i < 3; ++i) roundingDiffers |= circle[i] - std::floor(circle[i]) > 0.5f;
    }
    ASSERT_TRUE(roundingDiffers);

    for (const cv::Vec3f& circle : circles) {
        const cv::Point centre(static_cast<int>(circle[0]), static_cast<int>(circle[1]));
        cv::circle(expected, centre, static_cast<int>(circle[2]), cv::Scalar(0, 0, 255), 2, cv::LINE_AA);
        cv::circle(expected, centre, 2, cv::Scalar(98, 23, 255), 2, cv::LINE_AA);
    }

    const cv::Mat written = cv::imread(output, cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(written.empty()) << output;
    EXPECT_EQ(written.type(), CV_8UC3);
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_TRUE(samePixels(written, expected));
}

INSTANTIATE_TEST_SUITE_P(GetStruct1, GetStruct1Overlay, ::testing::ValuesIn(overlayCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GetStruct1, WithoutCirclesWritesThePhotographUnmarkedInTheExtensionsFormat) {
    ScratchFolder scratch;
    const cv::Mat photograph = testing_support::emptyPhotograph();
    const std::string input = saveImage(scratch.file("photo.png"), photograph);
    const std::string output = scratch.file("unmarked.bmp");

    bound().getStruct1(input.c_str(), output.c_str());

    EXPECT_EQ(readFile(output).substr(0, 2), "BM");
    EXPECT_TRUE(samePixels(cv::imread(output, cv::IMREAD_UNCHANGED), photograph));
}

// ---- Calls that leave the output path as it was --------------------------------

enum class Input { photograph, missing, unreadable, null };

struct UntouchedCase {
    const char* name;
    Input input;
    const char* output;  // relative to the working directory; may be null
    bool outputExists;   // created with bytes of its own before the call
};

void PrintTo(const UntouchedCase& c, std::ostream* os) { *os << c.name; }

const UntouchedCase untouchedCases[] = {
    {"missingInputKeepsTheOldOutput", Input::missing, "marked.png", true},
    {"missingInputCreatesNoOutput", Input::missing, "marked.png", false},
    {"unreadableInputKeepsTheOldOutput", Input::unreadable, "marked.png", true},
    {"nullInputKeepsTheOldOutput", Input::null, "marked.png", true},
    {"nullOutputPath", Input::photograph, nullptr, false},
    {"emptyOutputPath", Input::photograph, "", false},
    {"bothPathsNull", Input::null, nullptr, false},
    {"unknownExtension", Input::photograph, "marked.xyz", false},
    {"missingOutputFolder", Input::photograph, "absent/marked.png", false},
};

class GetStruct1Untouched : public ::testing::TestWithParam<UntouchedCase> {
protected:
    ScratchFolder scratch;
};

TEST_P(GetStruct1Untouched, WritesNothing) {
    const UntouchedCase& c = GetParam();
    const std::string input = scratch.file("photo.png");
    if (c.input == Input::photograph) saveImage(input, smallDiscPhotograph());
    if (c.input == Input::unreadable) writeFile(input, "not an image at all");
    const std::string oldBytes = "earlier output, not an image";
    if (c.outputExists) writeFile(scratch.file(c.output), oldBytes);
    const std::set<std::string> before = treeOf(scratch.path());

    // The scratch folder is the working directory, so the output path is relative.
    bound().getStruct1(c.input == Input::null ? nullptr : input.c_str(), c.output);

    EXPECT_EQ(treeOf(scratch.path()), before);
    if (c.outputExists) {
        EXPECT_EQ(readFile(scratch.file(c.output)), oldBytes);
    }
}

INSTANTIATE_TEST_SUITE_P(GetStruct1, GetStruct1Untouched, ::testing::ValuesIn(untouchedCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
