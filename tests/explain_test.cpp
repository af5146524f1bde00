// quenlar-inspect explain as an operator uses it: coordinates that can be found
// in any viewer (the flip undone, the margins added back), the picture, an
// unreadable photograph, and the usage errors.
#include "inspect_program.h"
#include "json_value.h"
#include "named_case.h"
#include "photographs.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

using testing_support::drawPhotograph;
using testing_support::fileExists;
using testing_support::inspect;
using testing_support::JsonValue;
using testing_support::parseJson;
using testing_support::ProgramRun;
using testing_support::saveImage;
using testing_support::ScratchFolder;
using testing_support::writeFile;

namespace {

// A disc in the upper half, left of the middle: turned upside down or without
// its margins it would lie elsewhere.
cv::Mat upperLeftDisc() { return drawPhotograph({1500, 1400}, {{{700, 620}, 570, 230}}); }

TEST(Explain, GivesTheSearchInThePhotographsOwnPixels) {
    const ScratchFolder scratch(false);
    saveImage("disc.png", upperLeftDisc());
    for (const auto& crop : std::vector<std::vector<std::string>>{{}, {"--crop-x", "90", "--crop-y", "40"}}) {
        std::vector<std::string> args{"explain", "disc.png"};
        args.insert(args.end(), crop.begin(), crop.end());
        SCOPED_TRACE(crop.empty() ? "no margins" : "margins");
        const ProgramRun run = inspect(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const JsonValue document = parseJson(run.out);
        EXPECT_EQ(document["width"].number, 1500);
        EXPECT_EQ(document["height"].number, 1400);
        for (const char* call : {"findcircles", "score"}) {
            SCOPED_TRACE(call);
            const JsonValue& search = document[call]["searches"][0];
            EXPECT_EQ(document[call]["reason"].text, "ok");
            // The transform's accumulator cells are 3 pixels wide; the flip or a margin
            // left in would move the disc by 150 or more, or by the margin.
            EXPECT_NEAR(search["chosen"]["x"].number, 700, 5);
            EXPECT_NEAR(search["chosen"]["y"].number, 620, 5);
            EXPECT_NEAR(search["chosen"]["r"].number, 570, 5);
            const JsonValue& square = search["square"];
            EXPECT_EQ(square["side"].number, 2 * document[call]["radius"].number);
            EXPECT_NEAR(square["x"].number + square["side"].number / 2, 700, 5);
            EXPECT_NEAR(square["y"].number + square["side"].number / 2, 620, 5);
            EXPECT_TRUE(search["accepted"].boolean);
        }
    }
}

// The colour of the picture at a point, as B G R.
cv::Vec3b at(const cv::Mat& image, double x, double y) {
    return image.at<cv::Vec3b>(static_cast<int>(y), static_cast<int>(x));
}

TEST(Explain, PictureMarksTheChosenSquareByItsVerdictOnThePhotographAsTaken) {
    const ScratchFolder scratch(false);
    const cv::Mat accepted = upperLeftDisc();
    // Retry at 70 finds the disc again and rejects its square once more.
    const cv::Mat rejected = drawPhotograph({1300, 1200}, {{{650, 600}, 560, 230}}, 65, 1.5);
    for (const auto& [name, photograph, colour] : {std::make_tuple("accepted.png", accepted, cv::Vec3b(0, 200, 0)),
                                                   std::make_tuple("rejected.png", rejected, cv::Vec3b(0, 0, 255))}) {
        SCOPED_TRACE(name);
        saveImage(name, photograph);
        const ProgramRun run = inspect({"explain", name, "--crop-x", "20", "--picture", "picture.png"});
        ASSERT_NE(run.exitCode, 2) << run.err;
        const JsonValue document = parseJson(run.out);
        EXPECT_EQ(document["picture"].text, "picture.png");
        const cv::Mat picture = cv::imread("picture.png", cv::IMREAD_COLOR);
        ASSERT_EQ(picture.size(), photograph.size());
        // The last search of findcircles: its square's left edge, halfway down.
        const JsonValue& searches = document["findcircles"]["searches"];
        const JsonValue& square = searches[searches.items.size() - 1]["square"];
        EXPECT_EQ(at(picture, square["x"].number, square["y"].number + square["side"].number / 2), colour);
        // Far from every circle and label (the caption runs along the bottom edge)
        // the photograph is as it was taken.
        EXPECT_EQ(at(picture, 5, photograph.rows / 2), at(photograph, 5, photograph.rows / 2));
    }
}

TEST(Explain, AnUnreadablePhotographIsExplainedAndGivesNoPicture) {
    const ScratchFolder scratch(false);
    writeFile("broken.png", "not a photograph");
    const ProgramRun run = inspect({"explain", "broken.png", "--picture", "picture.png"});
    EXPECT_EQ(run.exitCode, 1);
    const JsonValue document = parseJson(run.out);
    EXPECT_TRUE(document["width"].isNull());
    EXPECT_TRUE(document["picture"].isNull());
    for (const char* call : {"findcircles", "score"}) {
        EXPECT_EQ(document[call]["reason"].text, "unreadable");
        EXPECT_TRUE(document[call]["searches"].items.empty());
        EXPECT_EQ(document[call]["radius"].number, -1);
    }
    EXPECT_FALSE(fileExists("picture.png"));
}

// --text: the same answer in lines a person reads, no JSON, the same exit
// status, under 80 columns.
struct TextCase : testing_support::NamedCase {
    std::function<void()> draw;  // writes photo.png
    int exitCode;
    std::vector<std::string> says;  // lines that begin so, in this order
};

const TextCase textCases[] = {
    {{"accepted"},
     [] { saveImage("photo.png", testing_support::smallDiscPhotograph()); },
     0,
     {"photo.png: looked for a disc of radius 530 to 670", "findcircles: succeeded (ok), radius ",
      "  on the smoothed frame: 1 circle, chose r ", "score: succeeded (ok), radius "}},
    {{"discTooSmall"},
     [] {
         saveImage("photo.png", testing_support::drawPhotograph({1600, 1400}, {{{800, 700}, 300, 230}}));
     },
     1,
     {"findcircles: no disc found (no-circle)", "  on the smoothed frame: 0 circles", "  there is a disc of r 29",
      "  what to do: ", "score: no disc found (no-circle)"}},
    {{"unreadable"},
     [] { writeFile("photo.png", "not a photograph"); },
     1,
     {"photo.png: the photograph cannot be read (unreadable): ", "  what to do: "}},
};

class ExplainText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ExplainText, SaysTheAnswerInAFewLinesToRead) {
    const ScratchFolder scratch(false);
    GetParam().draw();
    const ProgramRun run = inspect({"explain", "--text", "photo.png"});
    EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.err;
    EXPECT_EQ(run.out.find('{'), std::string::npos) << run.out;
    std::vector<std::string> lines;
    std::istringstream text(run.out);
    for (std::string line; std::getline(text, line);) {
        EXPECT_LE(line.size(), 79u) << line;
        lines.push_back(line);
    }
    std::size_t next = 0;
    for (const std::string& begins : GetParam().says) {
        while (next < lines.size() && lines[next].rfind(begins, 0) != 0) ++next;
        EXPECT_LT(next, lines.size()) << "no line, in order, beginning '" << begins << "':\n" << run.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Explain, ExplainText, ::testing::ValuesIn(textCases), testing_support::CaseName());

struct UsageCase : testing_support::NamedCase {
    std::vector<std::string> args;
    const char* says;  // part of the one line on stderr
};

const UsageCase usageCases[] = {
    {{"noPhotograph"}, {"explain"}, "missing argument PHOTO"},
    {{"unknownOption"}, {"explain", "disc.png", "--radius", "3"}, "unknown option --radius"},
    {{"badMargin"}, {"explain", "disc.png", "--crop-x", "ten"}, "'ten' is not a whole number"},
    {{"pictureWithoutItsValue"}, {"explain", "disc.png", "--picture"}, "--picture"},
    {{"pictureInAMissingFolder"}, {"explain", "disc.png", "--picture", "gone/picture.png"}, "no such folder gone"},
    {{"pictureOfNoImageFormat"}, {"explain", "disc.png", "--picture", "picture.txt"}, "no image format"},
    {{"pictureOnAFolder"},
     {"explain", "disc.png", "--picture", "folder.png"},
     "cannot write 'folder.png': a folder is in its place"},
};

class ExplainUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(ExplainUsage, IsOneLineAndExitTwoWithNothingWritten) {
    const ScratchFolder scratch(false);
    saveImage("disc.png", testing_support::smallDiscPhotograph());
    std::filesystem::create_directory("folder.png");
    const auto before = testing_support::treeOf(".");
    const ProgramRun run = inspect(GetParam().args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find(GetParam().says), std::string::npos) << run.err;
    EXPECT_EQ(testing_support::treeOf("."), before);
}

INSTANTIATE_TEST_SUITE_P(Explain, ExplainUsage, ::testing::ValuesIn(usageCases), testing_support::CaseName());

}  // namespace
