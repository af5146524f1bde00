// explain's answers, on photographs drawn for each reason and call: what each
// call looked for; after no circle, the disc that is there instead (within a
// few per cent of the one drawn) and which side of the radii it lies on; the
// side of the band a failed ratio fell on; whether an accepted circle follows
// the disc's edge; and a picture that shows it: guide circles, the disc found,
// a caption with each call's reason and remedy. explain writes the picture
// and nothing else.
#include "inspect_program.h"
#include "json_value.h"
#include "named_case.h"
#include "photographs.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

using testing_support::inspect;
using testing_support::JsonValue;
using testing_support::parseJson;
using testing_support::ProgramRun;
using testing_support::saveImage;
using testing_support::ScratchFolder;

namespace {

const char* const photo = "photo.png";

// What one call's part of the document must say.
struct CallExpected {
    const char* reason;
    double nearestRadius;     // > 0: a disc of about this radius is reported; 0: null; < 0: no "nearest"
    const char* nearestSide;  // with nearestRadius > 0
    const char* ratioSide;    // of the first search's ratio, or nullptr when it was accepted or not taken
    const char* edge;         // "on-edge", "off-edge", or nullptr for no accepted disc
};

struct AnswerCase : testing_support::NamedCase {
    std::function<void()> draw;  // writes photo.png
    cv::Point2d discCentre;      // of the disc drawn, when a nearest disc is expected
    CallExpected findcircles;
    CallExpected score;
};

void sample(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"sample", photo};
    all.insert(all.end(), args.begin(), args.end());
    ASSERT_EQ(inspect(all).exitCode, 0);
}

const AnswerCase answerCases[] = {
    // The camera too far or the lens too short.
    {{"discTooSmall"},
     [] {
         saveImage(photo, testing_support::drawPhotograph({1600, 1400}, {{{800, 700}, 300, 230}}));
     },
     {800, 700},
     {"no-circle", 300, "smaller", nullptr, nullptr},
     {"no-circle", 300, "smaller", nullptr, nullptr}},
    // The camera too near: with this grain no circle is found at all.
    {{"discTooLarge"},
     [] {
         sample({"--radius", "820", "--width", "2200", "--height", "2000", "--seed", "1"});
     },
     {1100, 1000},
     {"no-circle", 820, "larger", nullptr, nullptr},
     {"no-circle", 820, "larger", nullptr, nullptr}},
    {{"noDiscAtAll"},
     [] { saveImage(photo, testing_support::smallEmptyPhotograph()); },
     {0, 0},
     {"no-circle", 0, nullptr, nullptr, nullptr},
     {"no-circle", 0, nullptr, nullptr, nullptr}},
    // Level 50: its square holds too few pixels above the ratio's 60.
    {{"discTooDark"},
     [] { saveImage(photo, testing_support::dimDiscPhotograph()); },
     {0, 0},
     {"retry-no-circle", -1, nullptr, "under-exposed", nullptr},
     {"retry-no-circle", -1, nullptr, "under-exposed", nullptr}},
    // A background above 60: the square is white nearly all over.
    {{"backgroundTooBright"},
     [] {
         saveImage(photo, testing_support::drawPhotograph({1300, 1200}, {{{650, 600}, 560, 230}}, 65, 1.5));
     },
     {0, 0},
     {"retry-rejected", -1, nullptr, "over-exposed", nullptr},
     {"retry-no-circle", -1, nullptr, "over-exposed", nullptr}},
    {{"acceptedOnTheEdge"},
     [] { saveImage(photo, testing_support::smallDiscPhotograph()); },
     {0, 0},
     {"ok", -1, nullptr, nullptr, "on-edge"},
     {"ok", -1, nullptr, nullptr, "on-edge"}},
    // Rejected at first (a dark core), accepted on the frame binarised at 70 by
    // findcircles and at 60 by score: a ring of level 71 from 331 to 560.
    {{"acceptedOnTheRetry"},
     [] {
         const testing_support::RadialDisc disc{{700.4, 699.3},
                                                {{320, cv::Scalar::all(60), cv::Scalar::all(60), true},
                                                 {331, cv::Scalar::all(60), cv::Scalar::all(71), true},
                                                 {560, cv::Scalar::all(71), cv::Scalar::all(71), true},
                                                 {570, cv::Scalar::all(70), cv::Scalar::all(70), true},
                                                 {590, cv::Scalar::all(70), cv::Scalar::all(50), true},
                                                 {660, cv::Scalar::all(50), cv::Scalar::all(50)}}};
         saveImage(photo, testing_support::drawScene({{1400, 1400}, {30, 20, 10}, {disc}, 3, 11}));
     },
     {0, 0},
     {"ok", -1, nullptr, "under-exposed", "on-edge"},
     {"ok", -1, nullptr, "under-exposed", "on-edge"}},
    // Accepted with a circle of radius 612 whose square lies inside the disc of 820.
    {{"acceptedInsideALargerDisc"},
     [] {
         sample({"--radius", "820", "--width", "2200", "--height", "2000", "--seed", "5"});
     },
     {0, 0},
     {"ok", -1, nullptr, nullptr, "off-edge"},
     {"ok", -1, nullptr, nullptr, "off-edge"}},
};

bool has(const JsonValue& object, const std::string& name) {
    for (const auto& member : object.members) {
        if (member.first == name) return true;
    }
    return false;
}

void expectCall(const JsonValue& call, const CallExpected& expected, const cv::Point2d& discCentre) {
    const JsonValue& lookedFor = call["looked_for"];
    EXPECT_EQ(lookedFor["radius_min"].number, 530);
    EXPECT_EQ(lookedFor["radius_max"].number, 670);
    EXPECT_EQ(lookedFor["ratio_min"].number, 0.45);
    EXPECT_EQ(lookedFor["ratio_max"].number, 0.95);
    EXPECT_EQ(call["reason"].text, expected.reason);
    EXPECT_FALSE(call["reason_words"].text.empty());
    EXPECT_FALSE(call["remedy"].text.empty());

    if (expected.nearestRadius < 0) {
        EXPECT_FALSE(has(call, "nearest"));
    } else if (expected.nearestRadius == 0) {
        EXPECT_TRUE(call["nearest"].isNull());
    } else {
        const JsonValue& nearest = call["nearest"];
        ASSERT_FALSE(nearest.isNull());
        const double tolerance = 0.03 * expected.nearestRadius;
        EXPECT_NEAR(nearest["r"].number, expected.nearestRadius, tolerance);
        EXPECT_NEAR(nearest["x"].number, discCentre.x, tolerance);
        EXPECT_NEAR(nearest["y"].number, discCentre.y, tolerance);
        EXPECT_EQ(nearest["side"].text, expected.nearestSide);
    }

    const std::vector<JsonValue>& searches = call["searches"].items;
    if (expected.ratioSide != nullptr) {
        ASSERT_FALSE(searches.empty());
        EXPECT_EQ(searches.front()["ratio_side"].text, expected.ratioSide) << searches.front()["ratio"].number;
    } else if (!searches.empty()) {
        EXPECT_TRUE(searches.front()["ratio_side"].isNull());
    }

    if (expected.edge == nullptr) {
        EXPECT_FALSE(has(call, "edge_support"));
    } else if (std::string(expected.edge) == "on-edge") {
        EXPECT_GE(call["edge_support"].number, 0.9);
        EXPECT_TRUE(call["edge_warning"].isNull());
    } else {
        EXPECT_LT(call["edge_support"].number, 0.5);
        EXPECT_NE(call["edge_warning"].text.find("does not follow the disc's edge"), std::string::npos);
    }
}

// The share of pixels in `area` where two images differ by more than the grain.
double differingShare(const cv::Mat& a, const cv::Mat& b, const cv::Rect& area) {
    cv::Mat difference;
    cv::absdiff(a(area), b(area), difference);
    cv::Mat grey;
    cv::cvtColor(difference, grey, cv::COLOR_BGR2GRAY);
    return static_cast<double>(cv::countNonZero(grey > 8)) / area.area();
}

class ExplainAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(ExplainAnswers, DocumentAndPictureSayWhatWasLookedForAndWhatIsThere) {
    const AnswerCase& row = GetParam();
    const ScratchFolder scratch(false);
    row.draw();
    const auto before = testing_support::treeOf(".");
    const ProgramRun run = inspect({"explain", photo, "--picture", "picture.png"});
    ASSERT_EQ(run.exitCode, std::string(row.findcircles.reason) == "ok" ? 0 : 1) << run.err;
    EXPECT_EQ(run.err, "");
    const JsonValue document = parseJson(run.out);
    {
        SCOPED_TRACE("findcircles");
        expectCall(document["findcircles"], row.findcircles, row.discCentre);
    }
    {
        SCOPED_TRACE("score");
        expectCall(document["score"], row.score, row.discCentre);
    }

    // Nothing written but the picture.
    auto after = testing_support::treeOf(".");
    after.erase("picture.png");
    EXPECT_EQ(after, before);

    const cv::Mat photograph = cv::imread(photo, cv::IMREAD_COLOR);
    const cv::Mat picture = cv::imread("picture.png", cv::IMREAD_COLOR);
    ASSERT_EQ(picture.size(), photograph.size());
    // The caption along the bottom edge: a dark band with light text.
    const cv::Rect caption(0, picture.rows - 20, picture.cols / 2, 20);
    cv::Mat captionGrey;
    cv::cvtColor(picture(cv::Rect(0, picture.rows * 9 / 10, picture.cols, picture.rows / 10)), captionGrey,
                 cv::COLOR_BGR2GRAY);
    EXPECT_GT(cv::countNonZero(captionGrey > 128), captionGrey.total() / 200) << "no caption text";
    EXPECT_GT(differingShare(picture, photograph, caption), 0.5);

    const cv::Mat& shown = picture;
    if (row.findcircles.nearestRadius >= 0) {
        // The guide circles of radius 530 and 670 around the disc found, or the
        // frame's centre: a ring of pixels changed at each, and changed plainly
        // (by more than half the grey scale) on a light disc as on a dark one.
        const JsonValue& nearest = document["findcircles"]["nearest"];
        const cv::Point2d centre = nearest.isNull()
                                       ? cv::Point2d((photograph.cols - 1) / 2.0, (photograph.rows - 1) / 2.0)
                                       : cv::Point2d(nearest["x"].number, nearest["y"].number);
        for (const int r : {530, 670}) {
            int changed = 0, inside = 0;
            for (int degree = 0; degree < 360; degree += 5) {
                const cv::Point at(static_cast<int>(std::lround(centre.x + r * std::cos(degree * CV_PI / 180))),
                                   static_cast<int>(std::lround(centre.y + r * std::sin(degree * CV_PI / 180))));
                if (!cv::Rect(0, 0, photograph.cols, photograph.rows).contains(at)) continue;
                ++inside;
                double most = 0;
                for (int offset = -6; offset <= 6; ++offset) {
                    const cv::Point near(
                        static_cast<int>(std::lround(centre.x + (r + offset) * std::cos(degree * CV_PI / 180))),
                        static_cast<int>(std::lround(centre.y + (r + offset) * std::sin(degree * CV_PI / 180))));
                    if (!cv::Rect(0, 0, photograph.cols, photograph.rows).contains(near)) continue;
                    const cv::Vec3b a = shown.at<cv::Vec3b>(near), b = photograph.at<cv::Vec3b>(near);
                    most = std::max(most, cv::norm(cv::Vec3i(a) - cv::Vec3i(b)) / std::sqrt(3.0));
                }
                changed += most > 128 ? 1 : 0;
            }
            EXPECT_GT(changed, inside * 3 / 4) << "guide circle of radius " << r;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Explain, ExplainAnswers, ::testing::ValuesIn(answerCases), testing_support::CaseName());

}  // namespace
