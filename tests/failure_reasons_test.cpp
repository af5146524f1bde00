// Why a photograph failed: a drawn photograph for each reason of each call, run
// through batch (one decode and --via-exports) and explain. The summary's and
// explain's reasons, explain's circles, squares and ratios against the reference
// chain's search of the same photograph, and the batch's records, files and
// failure-log lines against what the reference chain says the exports give.
#include "inspect_program.h"
#include "json_value.h"
#include "named_case.h"
#include "photographs.h"
#include "reference_chain.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using testing_support::csvRows;
using testing_support::drawPhotograph;
using testing_support::fileExists;
using testing_support::inspect;
using testing_support::JsonValue;
using testing_support::parseJson;
using testing_support::ProgramRun;
using testing_support::readFile;
using testing_support::saveImage;
using testing_support::ScratchFolder;
using testing_support::writeFile;

namespace {

namespace fs = std::filesystem;

const char* const photo = "photo.png";

// Outputs of the one photograph of a batch into `folder`.
std::string closeUpIn(const std::string& folder) { return folder + "/1-photo-closeup.png"; }
std::string frameIn(const std::string& folder) { return folder + "/1-photo-frame.png"; }
std::string scoreIn(const std::string& folder) { return folder + "/1-photo-score.png"; }

// A folder where an output would go: no file can be written in its place.
void block(const std::string& path) {
    fs::create_directories(path);
    writeFile(path + "/keep", "");
}

struct ReasonCase : testing_support::NamedCase {
    std::function<void()> drawPhotograph;  // writes photo.png
    int cropX, cropY;
    const char* findcircles;  // the summary's reasons
    const char* score;
    // explain writes nothing: where an output could not be written, its search
    // still succeeds
    const char* explainFindcircles;
    const char* explainScore;
    std::function<void(const std::string& folder)> prepare = [](const std::string&) {};
};

void discOnDark() { saveImage(photo, testing_support::smallDiscPhotograph()); }

const ReasonCase reasonCases[] = {
    {{"bothSucceed"}, discOnDark, 0, 0, "ok", "ok", "ok", "ok"},
    {{"notAPhotograph"},
     [] { writeFile(photo, "these bytes are no photograph"); },
     0,
     0,
     "unreadable",
     "unreadable",
     "unreadable",
     "unreadable"},
    {{"notAPhotographWithMargins"},
     [] { writeFile(photo, "no photograph either"); },
     10,
     10,
     "unreadable",
     "unreadable",
     "unreadable",
     "unreadable"},
    {{"marginWiderThanThePhotograph"},
     discOnDark,
     1301,
     0,
     "margins-outside",
     "margins-outside",
     "margins-outside",
     "margins-outside"},
    {{"marginTheWholeHeight"},
     discOnDark,
     0,
     1200,
     "margins-outside",
     "margins-outside",
     "margins-outside",
     "margins-outside"},
    {{"noDisc"},
     [] { saveImage(photo, testing_support::smallEmptyPhotograph()); },
     0,
     0,
     "no-circle",
     "no-circle",
     "no-circle",
     "no-circle"},
    // Level 50: found on the smoothed frame, too dark for the ratio's 60, and
    // black on both binarised frames.
    {{"dimDisc"},
     [] { saveImage(photo, testing_support::dimDiscPhotograph()); },
     0,
     0,
     "retry-no-circle",
     "retry-no-circle",
     "retry-no-circle",
     "retry-no-circle"},
    // A background of 65, above the ratio's 60: every square is nearly all white.
    // Binarised at 70 the disc stands out again and fails once more; at 60 the
    // frame is white all over.
    {{"brightBackground"},
     [] {
         saveImage(photo, drawPhotograph({1300, 1200}, {{{650, 600}, 560, 230}}, 65, 1.5));
     },
     0,
     0,
     "retry-rejected",
     "retry-no-circle",
     "retry-rejected",
     "retry-no-circle"},
    // Green: bright in grey, but only one byte in three of its colour square
    // above 60, on both searches of score.
    {{"greenDisc"},
     [] {
         testing_support::Scene scene{{1300, 1200}, cv::Scalar(20, 20, 20), {}};
         scene.discs.push_back(testing_support::plainDisc({650, 600}, 560, cv::Scalar(30, 255, 30)));
         saveImage(photo, testing_support::drawScene(scene));
     },
     0,
     0,
     "ok",
     "retry-rejected",
     "ok",
     "retry-rejected"},
    {{"discAtTheLeftEdge"},
     [] { saveImage(photo, testing_support::edgeDiscPhotograph()); },
     0,
     0,
     "square-outside",
     "square-outside",
     "square-outside",
     "square-outside"},
    // Margins move the frame's edge into the disc.
    {{"marginIntoTheDisc"}, discOnDark, 200, 0, "square-outside", "square-outside", "square-outside", "square-outside"},
    {{"closeUpCannotBeWritten"},
     discOnDark,
     0,
     0,
     "write-failed",
     "ok",
     "ok",
     "ok",
     [](const std::string& folder) { block(closeUpIn(folder)); }},
    {{"scoreCannotBeWritten"},
     discOnDark,
     0,
     0,
     "ok",
     "write-failed",
     "ok",
     "ok",
     [](const std::string& folder) { block(scoreIn(folder)); }},
};

// One call's searches as explain prints them, against the reference chain's
// search: circles, chosen circles and squares in the photograph's pixels.
void expectSearches(const JsonValue& call, const reference_chain::LocatorTrace& reference, int frameRows, int cropX,
                    int cropY) {
    const auto photoX = [&](float x) { return static_cast<float>(x + cropX); };
    const auto photoY = [&](float y) { return static_cast<float>(frameRows - 1 - y + cropY); };
    const JsonValue& searches = call["searches"];
    const bool read = frameRows > 0;
    // The retry runs after a first square whose ratio fell outside the band.
    const bool retried = !reference.ratios.empty() && !(reference.ratios[0] >= 0.45 && reference.ratios[0] <= 0.95);
    ASSERT_EQ(searches.items.size(), read ? (retried ? 2u : 1u) : 0u);
    for (std::size_t s = 0; s < searches.items.size(); ++s) {
        SCOPED_TRACE(s == 0 ? "first search" : "retry");
        const JsonValue& search = searches[s];
        EXPECT_EQ(search["frame"].text, s == 0 ? "smoothed" : "binarised");
        const std::vector<cv::Vec3f>& circles = s == 0 ? reference.firstCircles : reference.retryCircles;
        ASSERT_EQ(search["circles"].items.size(), circles.size());
        for (std::size_t c = 0; c < circles.size(); ++c) {
            const JsonValue& circle = search["circles"][c];
            EXPECT_EQ(static_cast<float>(circle["x"].number), photoX(circles[c][0]));
            EXPECT_EQ(static_cast<float>(circle["y"].number), photoY(circles[c][1]));
            EXPECT_EQ(static_cast<float>(circle["r"].number), circles[c][2]);
        }
        const bool chose = s < reference.checkedCircles.size();
        ASSERT_EQ(search["chosen"].isNull(), !chose);
        ASSERT_EQ(search["square"].isNull(), !chose);
        const bool measured = s < reference.ratios.size();
        ASSERT_EQ(search["ratio"].isNull(), !measured);
        if (chose) {
            EXPECT_EQ(static_cast<float>(search["chosen"]["x"].number), photoX(reference.checkedCircles[s][0]));
            EXPECT_EQ(static_cast<float>(search["chosen"]["y"].number), photoY(reference.checkedCircles[s][1]));
            const cv::Rect& square = reference.checkedSquares[s];
            EXPECT_EQ(search["square"]["x"].number, square.x + cropX);
            EXPECT_EQ(search["square"]["y"].number, frameRows - square.y - square.height + cropY);
            EXPECT_EQ(search["square"]["side"].number, square.width);
        }
        if (measured) {
            const double ratio = reference.ratios[s];
            EXPECT_EQ(search["ratio"].number, ratio);
            EXPECT_EQ(search["accepted"].boolean, ratio >= 0.45 && ratio <= 0.95);
        }
    }
    EXPECT_EQ(call["radius"].number,
              reference.located == reference_chain::Located::accepted ? reference.roundedRadius : -1);
}

class Reasons : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(Reasons, SummaryAndExplainNameTheCauseAndTheOutputsStayAsTheExportsMakeThem) {
    const ReasonCase& row = GetParam();
    const ScratchFolder scratch;  // with D: for the failure log
    row.drawPhotograph();
    const std::vector<std::string> crops{"--crop-x", std::to_string(row.cropX), "--crop-y", std::to_string(row.cropY)};

    // The batch both ways, each into a folder of its own.
    for (const std::string folder : {"one", "two"}) {
        row.prepare(folder);
        std::vector<std::string> args{"batch", photo, "--out", folder};
        args.insert(args.end(), crops.begin(), crops.end());
        if (folder == "two") args.push_back("--via-exports");
        const ProgramRun run = inspect(args);
        const bool succeeded = std::string(row.findcircles) == "ok" && std::string(row.score) == "ok";
        EXPECT_EQ(run.exitCode, succeeded ? 0 : 1) << run.err;
    }
    const auto rows = csvRows(readFile("one/summary.csv"));
    ASSERT_EQ(rows.size(), 2u) << readFile("one/summary.csv");
    const std::vector<std::string>& summary = rows[1];
    ASSERT_EQ(summary.size(), 9u);
    EXPECT_EQ(summary[6], row.findcircles);
    EXPECT_EQ(summary[7], row.score);
    EXPECT_EQ(summary[8], "");  // drawn photographs of none of the warnings' kinds
    EXPECT_EQ(readFile("two/summary.csv"), readFile("one/summary.csv"));
    EXPECT_EQ(testing_support::treeDifferences("one", "two", {"report.html"}), std::vector<std::string>{});

    // What the reference chain says the two exports give on the same arguments.
    reference_chain::LocatorTrace found, scored;
    const reference_chain::Outcome closeUp = reference_chain::findcircles(
        {photo, closeUpIn("one"), frameIn("one"), 0, "1", photo, row.cropX, row.cropY, 500}, found);
    const reference_chain::Outcome score =
        reference_chain::getscore({photo, scoreIn("one"), 1, row.cropX, row.cropY}, scored);
    EXPECT_EQ(testing_support::expectedRecordBytes(std::stoi(summary[1]), -1.0, std::stoi(summary[2])), closeUp.record);
    EXPECT_EQ(testing_support::expectedRecordBytes(std::stoi(summary[3]), std::strtod(summary[4].c_str(), nullptr), -1),
              score.record);
    std::string written;
    for (const std::string& path : {closeUpIn("one"), frameIn("one"), scoreIn("one")}) {
        const auto& files = path == scoreIn("one") ? score.files : closeUp.files;
        const auto file = files.find(path);
        ASSERT_EQ(fileExists(path) && fs::is_regular_file(path), file != files.end()) << path;
        if (file == files.end()) continue;
        EXPECT_TRUE(readFile(path) == std::string(file->second.bytes.begin(), file->second.bytes.end())) << path;
        written += (written.empty() ? "" : ";") + fs::path(path).filename().string();
    }
    EXPECT_EQ(summary[5], written);
    std::vector<std::string> logged = closeUp.logLines;
    for (const std::string& line : closeUp.logLines) logged.push_back("two" + line.substr(3));
    EXPECT_EQ(testing_support::logLines(scratch.logPath()), logged);
    // A failed photograph keeps its explanation for the report, with the reasons
    // of the calls as they ran, and the explain thumbnail when it could be read.
    const bool failed = summary[6] + summary[7] != "okok";
    const bool readable = std::string(row.findcircles) != "unreadable";
    EXPECT_EQ(fileExists("one/thumbs/1-photo-explain.jpg"), failed && readable);
    ASSERT_EQ(fileExists("one/thumbs/1-photo-explain.json"), failed);
    std::size_t rejected = 0;
    if (failed) {
        const JsonValue kept = parseJson(readFile("one/thumbs/1-photo-explain.json"));
        EXPECT_EQ(kept["findcircles"]["reason"].text, row.findcircles);
        EXPECT_EQ(kept["score"]["reason"].text, row.score);
        for (const char* call : {"findcircles", "score"}) {
            for (const JsonValue& search : kept[call]["searches"].items) {
                rejected += !search["ratio"].isNull() && !search["accepted"].boolean;
            }
        }
    }
    // The report counts the squares it rejected among the ratios of its histogram,
    // and the photographs they are of.
    const std::string ratios = "White-pixel ratios of " + std::to_string(rejected) +
                               (rejected == 1 ? " rejected square in " : " rejected squares in ") +
                               (rejected == 0 ? "0 photographs<" : "1 photograph<");
    EXPECT_NE(readFile("one/report.html").find(ratios), std::string::npos) << ratios;

    // explain, against the reference chain's searches.
    std::vector<std::string> args{"explain", photo};
    args.insert(args.end(), crops.begin(), crops.end());
    const ProgramRun explained = inspect(args);
    const bool wouldSucceed = std::string(row.explainFindcircles) == "ok" && std::string(row.explainScore) == "ok";
    EXPECT_EQ(explained.exitCode, wouldSucceed ? 0 : 1) << explained.err;
    JsonValue document;
    ASSERT_NO_THROW(document = parseJson(explained.out)) << explained.out;
    EXPECT_EQ(document["findcircles"]["reason"].text, row.explainFindcircles);
    EXPECT_EQ(document["score"]["reason"].text, row.explainScore);
    const cv::Mat photograph = cv::imread(photo, cv::IMREAD_COLOR);
    const int frameRows = photograph.empty() || row.cropY > photograph.rows ? 0 : photograph.rows - row.cropY;
    const bool searched = frameRows > 0 && row.cropX < photograph.cols;
    {
        SCOPED_TRACE("findcircles");
        expectSearches(document["findcircles"], found, searched ? frameRows : 0, row.cropX, row.cropY);
    }
    {
        SCOPED_TRACE("score");
        expectSearches(document["score"], scored, searched ? frameRows : 0, row.cropX, row.cropY);
    }
}

INSTANTIATE_TEST_SUITE_P(Batch, Reasons, ::testing::ValuesIn(reasonCases), testing_support::CaseName());

// The close-up's side is the one step the batch cannot reach (its half size is
// fixed at 500): findcircles' record line names it, and explain, which makes no
// close-up, finds nothing wrong.
TEST(Reasons, ACloseUpWithoutASideIsSizeInvalid) {
    const ScratchFolder scratch;
    discOnDark();
    const ProgramRun run = inspect({"findcircles", photo, "--out", "c.png", "--frame", "f.png", "--half-size", "0"});
    EXPECT_EQ(run.exitCode, 1);
    const JsonValue line = parseJson(run.out);
    EXPECT_EQ(line["findcircles_reason"].text, "size-invalid");
    reference_chain::LocatorTrace trace;
    const reference_chain::Outcome reference =
        reference_chain::findcircles({photo, "c.png", "f.png", 0, "", "", 0, 0, 0}, trace);
    EXPECT_EQ(testing_support::expectedRecordBytes(static_cast<int>(line["status"].number), line["score"].number,
                                                   static_cast<int>(line["radius"].number)),
              reference.record);
    EXPECT_EQ(inspect({"explain", photo}).exitCode, 0);
}

}  // namespace
