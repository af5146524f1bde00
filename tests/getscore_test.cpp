// getscore called through the library's export, as the host binds it: the record,
// the score, the captioned disc square it writes, and the calls that write nothing.
#include "disc_locator.h"
#include "photographs.h"
#include "quenlar_library.h"
#include "scratch_folder.h"
#include "calls.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <string>

using testing_support::expectedRecordBytes;
using testing_support::fileExists;
using testing_support::RecordBytes;
using testing_support::recordBytesOf;
using testing_support::samePixels;
using testing_support::saveImage;
using testing_support::ScratchFolder;
using testing_support::treeOf;

namespace {

// The exports bound by name (the name quenlar is the library's own namespace here).
const testing_support::QuenlarLibrary& bound() { return testing_support::quenlar(); }

// Values the library must never read.
const void* const junkSpare1 = reinterpret_cast<const void*>(0x1);
const void* const junkSpare2 = reinterpret_cast<const void*>(0xdeadbeef);

InspectionResult recordOf(const RecordBytes& bytes) {
    InspectionResult record;
    std::memcpy(&record, bytes.data(), sizeof record);
    return record;
}

// The grey that cv::cvtColor gives each 8-bit BGR colour, looked up in a table
// filled by cv::cvtColor itself from an image holding every colour once.
class GreyOfColour {
public:
    GreyOfColour() {
        cv::Mat everyColour(4096, 4096, CV_8UC3);
        auto* bytes = everyColour.ptr<uchar>();
        for (int i = 0; i < (1 << 24); ++i) {
            bytes[3 * i + 0] = static_cast<uchar>(i & 255);
            bytes[3 * i + 1] = static_cast<uchar>((i >> 8) & 255);
            bytes[3 * i + 2] = static_cast<uchar>(i >> 16);
        }
        cv::cvtColor(everyColour, grey_, cv::COLOR_BGR2GRAY);
    }

    int operator()(int b, int g, int r) const { return grey_.ptr<uchar>()[(r << 16) | (g << 8) | b]; }

    // A green value in 0..255 that keeps the grey of `pixel` once its blue and red
    // become `newBlue` and `newRed`, if there is one.
    std::optional<int> greenKeepingGrey(cv::Vec3b pixel, int newBlue, int newRed) const {
        const int grey = (*this)(pixel[0], pixel[1], pixel[2]);
        // grey is about 0.114 b + 0.587 g + 0.299 r; look around that green.
        const double estimate = (grey - 0.114 * newBlue - 0.299 * newRed) / 0.587;
        const int first = std::max(0, static_cast<int>(std::floor(estimate)) - 2);
        for (int g = first; g <= std::min(255, first + 5); ++g) {
            if ((*this)(newBlue, g, newRed) == grey) return g;
        }
        return std::nullopt;
    }

private:
    cv::Mat grey_;
};

cv::Mat greyConversion(const cv::Mat& photograph) {
    cv::Mat grey;
    cv::cvtColor(photograph, grey, cv::COLOR_BGR2GRAY);
    return grey;
}

// Where the locator put the disc square: the flipped colour frame and the
// square's place in it.
struct LocatedSquare {
    cv::Mat frame;
    cv::Rect square;
};

LocatedSquare locateSquare(const std::string& photographPath, int cropX = 0, int cropY = 0) {
    quenlar::DiscFrames frames;
    const quenlar::LocateOutcome outcome =
        quenlar::locateDisc(photographPath, cropX, cropY, quenlar::getscoreSettings, frames);
    EXPECT_EQ(outcome, quenlar::LocateOutcome::accepted) << photographPath;
    if (outcome != quenlar::LocateOutcome::accepted) return {};
    cv::Size whole;
    cv::Point offset;
    frames.discSquare.locateROI(whole, offset);
    return {frames.flippedColourFrame, cv::Rect(offset, frames.discSquare.size())};
}

// The score worked out on a standalone copy of the square grown by the one pixel
// the 3x3 Sobel reaches beyond it (less where the frame itself ends), so that
// reflection can only happen at the frame's own edges: the mean over the square
// of min(255, min(255, |dB/dx|) + min(255, |dB/dy|)) of the blue channel.
double expectedScore(const cv::Mat& frame, const cv::Rect& square) {
    cv::Rect grown(square.x - 1, square.y - 1, square.width + 2, square.height + 2);
    grown &= cv::Rect(0, 0, frame.cols, frame.rows);
    cv::Mat blue;
    cv::extractChannel(frame(grown).clone(), blue, 0);
    cv::Mat dx;
    cv::Mat dy;
    cv::Sobel(blue, dx, CV_32F, 1, 0, 3, 1.0, 0.0, cv::BORDER_REFLECT_101);
    cv::Sobel(blue, dy, CV_32F, 0, 1, 3, 1.0, 0.0, cv::BORDER_REFLECT_101);
    const cv::Point inside = square.tl() - grown.tl();
    double sum = 0;
    for (int y = 0; y < square.height; ++y) {
        for (int x = 0; x < square.width; ++x) {
            const float gx = std::min(255.0f, std::fabs(dx.at<float>(inside.y + y, inside.x + x)));
            const float gy = std::min(255.0f, std::fabs(dy.at<float>(inside.y + y, inside.x + x)));
            sum += std::min(255.0f, gx + gy);
        }
    }
    return sum / (static_cast<double>(square.width) * square.height);
}

std::string sixDigitText(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

void drawRedText(cv::Mat& image, const std::string& text, cv::Point origin) {
    cv::putText(image, text, origin, cv::FONT_HERSHEY_SIMPLEX, 2.0, cv::Scalar(0, 0, 255), 4, cv::LINE_8, false);
}

// The file getscore should write: the square as cut from the frame, captioned.
cv::Mat expectedCaptionedSquare(const LocatedSquare& located, double score, int32_t number) {
    cv::Mat image = located.frame(located.square).clone();
    drawRedText(image, sixDigitText(score), cv::Point(100, 50));
    drawRedText(image, std::to_string(number), cv::Point(100, 150));
    return image;
}

class GetscoreTest : public ::testing::Test {
protected:
    ScratchFolder scratch;

    void TearDown() override { EXPECT_FALSE(fileExists(scratch.logPath())) << "getscore wrote the failure log"; }

    RecordBytes callGetscore(const char* photographPath, const char* outputPath, int32_t number = 0, int32_t cropX = 0,
                             int32_t cropY = 0) {
        return recordBytesOf(
            [&] { return bound().getscore(photographPath, junkSpare1, junkSpare2, outputPath, number, cropX, cropY); });
    }

    // Scores `photograph` through the export and expects a success record.
    double successfulScore(const cv::Mat& photograph, const std::string& name) {
        const std::string input = saveImage(scratch.file(name + ".png"), photograph);
        const std::string output = scratch.file(name + "-out.png");
        const RecordBytes bytes = callGetscore(input.c_str(), output.c_str());
        const InspectionResult record = recordOf(bytes);
        EXPECT_EQ(bytes, expectedRecordBytes(1, record.score, -1)) << name;
        EXPECT_TRUE(fileExists(output)) << name;
        return record.score;
    }
};

// ---- Success: the record and the captioned square --------------------------------

struct SuccessCase {
    const char* name;
    std::function<cv::Mat()> photograph;
    int32_t number;
    int32_t cropX;
    int32_t cropY;
    // The disc as it lies in the flipped colour frame.
    cv::Point discCentre;
    int discRadius;
    // The frame edge the square starts on, if any.
    enum class Edge { none, left, top } edge = Edge::none;
};

void PrintTo(const SuccessCase& c, std::ostream* os) { *os << c.name; }

const SuccessCase successCases[] = {
    {"acceptedOnTheFirstSearch", testing_support::oneDiscPhotograph, 7, 0, 0, {800, 699}, 600},
    {"acceptedOnTheRetry", testing_support::retryDiscPhotograph, -7, 0, 0, {800, 699}, 560},
    // The dim disc (45) is chosen first and fails the ratio; the other one, at 65,
    // survives a binarisation at 60 but not one at 70.
    {"retryBinarisesAtSixty",
     [] {
         return testing_support::drawPhotograph({3400, 1400}, {{{800, 700}, 560, 65}, {{2550, 700}, 660, 45}});
     },
     21,
     0,
     0,
     {800, 699},
     560},
    {"numberZero", testing_support::oneDiscPhotograph, 0, 0, 0, {800, 699}, 600},
    {"smallestNumber", testing_support::oneDiscPhotograph, INT_MIN, 0, 0, {800, 699}, 600},
    {"largestNumber", testing_support::oneDiscPhotograph, INT_MAX, 0, 0, {800, 699}, 600},
    // Squares that start on the frame's first column and on its first row: there
    // the derivatives reflect the frame's own pixels.
    {"squareOnTheFrameLeftEdge",
     [] {
         return testing_support::drawPhotograph({1600, 1400}, {{{602, 700}, 600, 230}});
     },
     1,
     0,
     0,
     {602, 699},
     600,
     SuccessCase::Edge::left},
    {"squareOnTheFrameTopEdge",
     [] {
         return testing_support::drawPhotograph({1600, 1400}, {{{599, 800}, 600, 230}});
     },
     2,
     0,
     0,
     {599, 599},
     600,
     SuccessCase::Edge::top},
    // The same squares in frames cut from photographs with white margins beyond
    // those edges: the derivatives still reflect the frame, never see the margin.
    {"squareOnTheFrameLeftEdgeBesideAMargin",
     [] {
         return testing_support::withWhiteMargins(
             testing_support::drawPhotograph({1600, 1400}, {{{602, 700}, 600, 230}}), 40, 30);
     },
     3,
     40,
     30,
     {602, 699},
     600,
     SuccessCase::Edge::left},
    {"squareOnTheFrameTopEdgeBesideAMargin",
     [] {
         return testing_support::withWhiteMargins(
             testing_support::drawPhotograph({1600, 1400}, {{{599, 800}, 600, 230}}), 40, 30);
     },
     4,
     40,
     30,
     {599, 599},
     600,
     SuccessCase::Edge::top},
    // A 1800 x 1500 photograph whose disc sits at (1000, 800): without its 200
    // columns on the left and 100 rows on top it is the one-disc frame.
    {"leftAndTopMarginsCut",
     [] {
         return testing_support::drawPhotograph({1800, 1500}, {{{1000, 800}, 600, 230}});
     },
     12,
     200,
     100,
     {800, 699},
     600},
};

class GetscoreSuccess : public GetscoreTest, public ::testing::WithParamInterface<SuccessCase> {};

TEST_P(GetscoreSuccess, ReturnsTheScoreAndWritesTheCaptionedSquare) {
    const SuccessCase& c = GetParam();
    const std::string input = saveImage(scratch.file("photo.png"), c.photograph());
    const std::string output = scratch.file("scored.png");

    const RecordBytes bytes = callGetscore(input.c_str(), output.c_str(), c.number, c.cropX, c.cropY);
    const InspectionResult record = recordOf(bytes);

    // status 1, radius -1, padding and reserved zero; the score checked below.
    EXPECT_EQ(bytes, expectedRecordBytes(1, record.score, -1));
    EXPECT_GE(record.score, 0.0);
    EXPECT_LE(record.score, 255.0);

    const LocatedSquare located = locateSquare(input, c.cropX, c.cropY);
    ASSERT_FALSE(located.frame.empty());
    // The square is the one around the drawn disc.
    EXPECT_NEAR(located.square.x + located.square.width / 2.0, c.discCentre.x, 4.0);
    EXPECT_NEAR(located.square.y + located.square.height / 2.0, c.discCentre.y, 4.0);
    EXPECT_NEAR(located.square.width / 2.0, c.discRadius, 4.0);
    if (c.edge == SuccessCase::Edge::left) {
        ASSERT_EQ(located.square.x, 0);
    }
    if (c.edge == SuccessCase::Edge::top) {
        ASSERT_EQ(located.square.y, 0);
    }

    // Computed on the uncaptioned square with the frame's pixels around it.
    EXPECT_DOUBLE_EQ(record.score, expectedScore(located.frame, located.square));

    const cv::Mat written = cv::imread(output, cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(written.empty()) << output;
    EXPECT_EQ(written.type(), CV_8UC3);
    EXPECT_EQ(written.size(), located.square.size());
    EXPECT_TRUE(samePixels(written, expectedCaptionedSquare(located, record.score, c.number)))
        << "the file is not the square captioned with " << sixDigitText(record.score) << " and " << c.number;
}

INSTANTIATE_TEST_SUITE_P(Getscore, GetscoreSuccess, ::testing::ValuesIn(successCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- What the score measures ----------------------------------------------------

// Blue constant everywhere; the disc stands out in green and red only, which is
// enough for the grey conversion to find it.
TEST_F(GetscoreTest, ConstantBlueScoresZeroAndCaptionsIt) {
    cv::Mat photograph = testing_support::oneDiscPhotograph();
    for (auto it = photograph.begin<cv::Vec3b>(); it != photograph.end<cv::Vec3b>(); ++it) {
        (*it)[0] = 37;
    }
    const std::string input = saveImage(scratch.file("photo.png"), photograph);
    const std::string output = scratch.file("scored.png");

    EXPECT_EQ(callGetscore(input.c_str(), output.c_str(), 5), expectedRecordBytes(1, 0.0, -1));

    const LocatedSquare located = locateSquare(input);
    ASSERT_FALSE(located.frame.empty());
    const cv::Mat written = cv::imread(output, cv::IMREAD_UNCHANGED);
    cv::Mat expected = located.frame(located.square).clone();
    drawRedText(expected, "0", cv::Point(100, 50));
    drawRedText(expected, "5", cv::Point(100, 150));
    EXPECT_TRUE(samePixels(written, expected));
}

// Red becomes stripes four columns wide, green follows so that every pixel keeps
// its grey: the same disc is found, blue is untouched, only green and red differ.
TEST_F(GetscoreTest, GreenAndRedDoNotChangeTheScore) {
    const GreyOfColour grey;
    const cv::Mat original = testing_support::oneDiscPhotograph();
    cv::Mat recoloured = original.clone();
    for (int y = 0; y < recoloured.rows; ++y) {
        for (int x = 0; x < recoloured.cols; ++x) {
            cv::Vec3b& pixel = recoloured.at<cv::Vec3b>(y, x);
            const int step = (x / 4) % 2 == 0 ? 1 : -1;
            for (int shift = 60; shift >= 0; --shift) {
                const int red = std::clamp(pixel[2] + step * shift, 0, 255);
                if (const auto green = grey.greenKeepingGrey(pixel, pixel[0], red)) {
                    pixel[1] = static_cast<uchar>(*green);
                    pixel[2] = static_cast<uchar>(red);
                    break;
                }
            }
        }
    }
    ASSERT_TRUE(samePixels(greyConversion(original), greyConversion(recoloured)));
    cv::Mat redChange;
    cv::absdiff(original, recoloured, redChange);
    ASSERT_GT(cv::mean(redChange)[2], 15.0) << "the red channel hardly changed";
    ASSERT_EQ(cv::mean(redChange)[0], 0.0);

    EXPECT_EQ(successfulScore(original, "original"), successfulScore(recoloured, "recoloured"));
}

TEST_F(GetscoreTest, BlurredDiscScoresLowerThanTheSharpOne) {
    const cv::Mat sharp = testing_support::oneDiscPhotograph();
    cv::Mat blurred;
    cv::GaussianBlur(sharp, blurred, cv::Size(0, 0), 2.0);

    const double sharpScore = successfulScore(sharp, "sharp");
    const double blurredScore = successfulScore(blurred, "blurred");
    EXPECT_LT(blurredScore, sharpScore);
    EXPECT_GT(blurredScore, 0.0);
}

// Two photographs, identical inside the disc square; outside it the second has
// blue 0, with green raised to keep every grey, so the same square is found in
// both. The derivatives along the square's edges reach one pixel beyond it.
TEST_F(GetscoreTest, EdgesOfTheSquareSeeTheFramePixelsAroundIt) {
    const cv::Mat plain = testing_support::oneDiscPhotograph();
    const std::string plainPath = saveImage(scratch.file("plain.png"), plain);
    const LocatedSquare plainSquare = locateSquare(plainPath);
    ASSERT_FALSE(plainSquare.frame.empty());
    // The frame is the photograph upside down, so the square lies mirrored in it.
    const cv::Rect& s = plainSquare.square;
    ASSERT_GT(s.x, 0);
    ASSERT_GT(s.y, 0);
    ASSERT_LT(s.x + s.width, plain.cols);
    ASSERT_LT(s.y + s.height, plain.rows);
    const cv::Rect inPhotograph(s.x, plain.rows - s.y - s.height, s.width, s.height);

    // Blue as low as the pixel's grey allows: 0 on the dark background.
    const GreyOfColour grey;
    cv::Mat surrounded = plain.clone();
    for (int y = 0; y < surrounded.rows; ++y) {
        for (int x = 0; x < surrounded.cols; ++x) {
            if (inPhotograph.contains(cv::Point(x, y))) continue;
            cv::Vec3b& pixel = surrounded.at<cv::Vec3b>(y, x);
            for (int blue = 0; blue <= pixel[0]; ++blue) {
                if (const auto green = grey.greenKeepingGrey(pixel, blue, pixel[2])) {
                    pixel[0] = static_cast<uchar>(blue);
                    pixel[1] = static_cast<uchar>(*green);
                    break;
                }
            }
        }
    }
    ASSERT_TRUE(samePixels(greyConversion(plain), greyConversion(surrounded)));
    const std::string surroundedPath = saveImage(scratch.file("surrounded.png"), surrounded);
    const LocatedSquare surroundedSquare = locateSquare(surroundedPath);
    ASSERT_EQ(surroundedSquare.square, s);

    // The stage itself: the window scores differ although the squares' own pixels
    // are the same, which copies of the squares cannot tell apart.
    const cv::Mat plainWindow = plainSquare.frame(s);
    const cv::Mat surroundedWindow = surroundedSquare.frame(s);
    ASSERT_TRUE(samePixels(plainWindow, surroundedWindow));
    EXPECT_EQ(quenlar::sharpnessScore(plainWindow.clone()), quenlar::sharpnessScore(surroundedWindow.clone()));
    EXPECT_NE(quenlar::sharpnessScore(plainWindow), quenlar::sharpnessScore(surroundedWindow));

    // Through the export.
    const double plainScore = successfulScore(plain, "plain-call");
    const double surroundedScore = successfulScore(surrounded, "surrounded-call");
    EXPECT_NE(plainScore, surroundedScore);
    EXPECT_DOUBLE_EQ(plainScore, expectedScore(plainSquare.frame, s));
    EXPECT_DOUBLE_EQ(surroundedScore, expectedScore(surroundedSquare.frame, s));
}

// ---- Calls that end with the initial record and write nothing -------------------

enum class Reason { noCircle, retryFailed, locatorRaises, discAccepted };

struct FailureCase {
    const char* name;
    std::function<cv::Mat()> photograph;  // none: the photograph is missing
    const char* output;                   // relative to the working directory; may be null
    int32_t cropX;
    int32_t cropY;
    Reason reason;  // what the locator makes of the photograph
    bool nullInput = false;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

const auto noPhotograph = std::function<cv::Mat()>();

const FailureCase failureCases[] = {
    {"noCircle", testing_support::emptyPhotograph, "scored.png", 0, 0, Reason::noCircle},
    {"retryFailed", testing_support::dimDiscPhotograph, "scored.png", 0, 0, Reason::retryFailed},
    {"squarePastTheFrameEdge", testing_support::edgeDiscPhotograph, "scored.png", 0, 0, Reason::locatorRaises},
    {"missingPhotograph", noPhotograph, "scored.png", 0, 0, Reason::locatorRaises},
    {"nullPhotographPath", noPhotograph, "scored.png", 0, 0, Reason::locatorRaises, true},
    {"marginWiderThanThePhotograph", testing_support::oneDiscPhotograph, "scored.png", 1601, 0, Reason::locatorRaises},
    {"negativeMargin", testing_support::oneDiscPhotograph, "scored.png", 0, -1, Reason::locatorRaises},
    {"unknownExtension", testing_support::oneDiscPhotograph, "scored.xyz", 0, 0, Reason::discAccepted},
    {"nullOutputPath", testing_support::oneDiscPhotograph, nullptr, 0, 0, Reason::discAccepted},
    {"emptyOutputPath", testing_support::oneDiscPhotograph, "", 0, 0, Reason::discAccepted},
    {"missingOutputFolder", testing_support::oneDiscPhotograph, "absent/scored.png", 0, 0, Reason::discAccepted},
    // OpenCV's WebP writer reports success here without writing anything.
    {"missingOutputFolderWebp", testing_support::oneDiscPhotograph, "absent/scored.webp", 0, 0, Reason::discAccepted},
};

class GetscoreFailure : public GetscoreTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(GetscoreFailure, ReturnsTheInitialRecordAndWritesNothing) {
    const FailureCase& c = GetParam();
    const std::string input = scratch.file("photo.png");
    if (c.photograph) saveImage(input, c.photograph());

    // The photograph takes the intended way through the locator.
    quenlar::DiscFrames frames;
    std::optional<quenlar::LocateOutcome> outcome;
    try {
        outcome = quenlar::locateDisc(input, c.cropX, c.cropY, quenlar::getscoreSettings, frames);
    } catch (const std::exception&) {
    }
    switch (c.reason) {
        case Reason::noCircle: ASSERT_EQ(outcome, quenlar::LocateOutcome::noCircle); break;
        case Reason::retryFailed: ASSERT_EQ(outcome, quenlar::LocateOutcome::retryFailed); break;
        case Reason::locatorRaises: ASSERT_FALSE(outcome.has_value()); break;
        case Reason::discAccepted: ASSERT_EQ(outcome, quenlar::LocateOutcome::accepted); break;
    }

    const std::set<std::string> before = treeOf(scratch.path());
    // The scratch folder is the working directory, so the output path is relative.
    const RecordBytes bytes = callGetscore(c.nullInput ? nullptr : input.c_str(), c.output, 3, c.cropX, c.cropY);

    EXPECT_EQ(bytes, expectedRecordBytes(-1, -1.0, -1));
    EXPECT_EQ(treeOf(scratch.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Getscore, GetscoreFailure, ::testing::ValuesIn(failureCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
