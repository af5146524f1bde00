// Summaries written before the reason columns (release 1.0), which end
// at the written column, in the folders that --resume and merge read: rows that
// succeeded are kept with the reason ok, failed rows (whose reasons such a
// summary lacks) are done again by --resume and refused by merge, which names
// the shard to resume. Summaries written before the warnings column (release
// 1.2): every row is kept, with the warning `unchecked`. Either way the rows
// kept are those of an uninterrupted run but for that code.
#include "inspect_program.h"
#include "photographs.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using testing_support::fileStamp;
using testing_support::inspect;
using testing_support::ProgramRun;
using testing_support::readFile;
using testing_support::saveImage;
using testing_support::ScratchFolder;
using testing_support::treeDifferences;
using testing_support::writeFile;

namespace {

namespace fs = std::filesystem;

// disc1 and disc2 succeed, blank finds no disc, missing is not there: as shards
// 0/2 and 1/2, the first holds only successes and the second only failures.
void writePhotographs() {
    writeFile("photos.txt", saveImage("disc1.png", testing_support::smallDiscPhotograph(1)) + "\n" +
                                saveImage("blank.png", testing_support::smallEmptyPhotograph()) + "\n" +
                                saveImage("disc2.png", testing_support::smallDiscPhotograph(2)) + "\nmissing.png\n");
}

ProgramRun batch(const std::string& out, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{"batch", "--list", "photos.txt", "--out", out, "--jobs", "2"};
    args.insert(args.end(), extra.begin(), extra.end());
    return inspect(args);
}

// The summary at `path` as release 1.0 writes it (`columns` 6): without the
// two reason columns and the warnings (no field here holds a comma), and the
// folder without the explain thumbnails that release did not make; or as
// release 1.2 writes it (`columns` 8), without the warnings.
void makeEarlierRelease(const std::string& folder, const std::string& summary, int columns = 6) {
    const std::string text = readFile(folder + "/" + summary);
    std::string earlier;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        std::size_t cut = line.size();
        for (int dropped = 0; dropped < 9 - columns; ++dropped) cut = line.rfind(',', cut - 1);
        line.erase(cut);
        earlier += line + "\n";
        start = end + 1;
    }
    ASSERT_EQ(earlier.substr(0, earlier.find('\n')),
              columns == 6
                  ? "photo,findcircles_status,radius,score_status,score,written"
                  : "photo,findcircles_status,radius,score_status,score,written,findcircles_reason,score_reason");
    writeFile(folder + "/" + summary, earlier);
    if (columns != 6) return;
    for (const auto& entry : fs::directory_iterator(folder + "/thumbs")) {
        if (entry.path().string().find("-explain.") != std::string::npos) fs::remove(entry.path());
    }
}

// `summary` with the warnings column of its rows numbered `kept` (1-based,
// header not counted) saying `unchecked`: those rows' photographs had none.
std::string withUnchecked(const std::string& summary, const std::vector<int>& kept) {
    std::string text;
    int row = 0;
    for (std::size_t start = 0; start < summary.size(); ++row) {
        const std::size_t end = summary.find('\n', start);
        std::string line = summary.substr(start, end - start);
        for (const int k : kept) {
            if (k == row) {
                EXPECT_EQ(line.back(), ',') << line;
                line += "unchecked";
            }
        }
        text += line + "\n";
        start = end + 1;
    }
    return text;
}

TEST(EarlierSummaries, ResumeKeepsTheRowsThatSucceededAndDoesTheFailedOnesAgain) {
    const ScratchFolder scratch(false);
    writePhotographs();
    ASSERT_EQ(batch("reference").exitCode, 1);
    fs::copy("reference", "old", fs::copy_options::recursive);
    makeEarlierRelease("old", "summary.csv");
    const auto closeUp = fileStamp("old/1-disc1-closeup.png");
    const auto score = fileStamp("old/3-disc2-score.png");
    const auto frame = fileStamp("old/2-blank-frame.png");

    const ProgramRun resumed = batch("old", {"--resume"});
    EXPECT_EQ(resumed.exitCode, 1) << resumed.err;
    EXPECT_EQ(readFile("old/summary.csv"), withUnchecked(readFile("reference/summary.csv"), {1, 3}));
    EXPECT_EQ(treeDifferences("reference", "old", {"report.html", "summary.csv"}), std::vector<std::string>{});
    EXPECT_EQ(fileStamp("old/1-disc1-closeup.png"), closeUp);
    EXPECT_EQ(fileStamp("old/3-disc2-score.png"), score);
    EXPECT_FALSE(fileStamp("old/2-blank-frame.png") == frame) << "the failed row was not done again";
}

TEST(EarlierSummaries, MergeTakesShardsThatSucceededAndNamesTheShardToResumeForTheRest) {
    const ScratchFolder scratch(false);
    writePhotographs();
    ASSERT_EQ(batch("whole").exitCode, 1);
    ASSERT_EQ(batch("part-0", {"--shard", "0/2"}).exitCode, 0);
    ASSERT_EQ(batch("part-1", {"--shard", "1/2"}).exitCode, 1);

    makeEarlierRelease("part-0", "summary-0-of-2.csv");
    EXPECT_EQ(inspect({"merge", "merged", "part-0", "part-1"}).exitCode, 1);
    const std::string expected = withUnchecked(readFile("whole/summary.csv"), {1, 3});
    EXPECT_EQ(readFile("merged/summary.csv"), expected);

    makeEarlierRelease("part-1", "summary-1-of-2.csv");
    const ProgramRun refused = inspect({"merge", "refused", "part-0", "part-1"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("part-1/summary-1-of-2.csv row 1 failed without a reason"), std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("run shard 1/2 again with batch --resume"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists("refused"));

    ASSERT_EQ(batch("part-1", {"--shard", "1/2", "--resume"}).exitCode, 1);
    // A merged summary of those releases with the same rows is replaced without --force.
    makeEarlierRelease("merged", "summary.csv");
    EXPECT_EQ(inspect({"merge", "merged", "part-0", "part-1"}).exitCode, 1);
    EXPECT_EQ(readFile("merged/summary.csv"), expected);
    EXPECT_EQ(treeDifferences("whole", "merged", {"report.html", "summary.csv"}), std::vector<std::string>{});
}

// A folder of release 1.2, whole or in shards: --resume keeps every row, failed
// ones too, and so does merge, each marked unchecked; the files stay as they
// were.
TEST(EarlierSummaries, ReleaseOneTwoIsResumedAndMergedWithEveryRowUnchecked) {
    const ScratchFolder scratch(false);
    writePhotographs();
    ASSERT_EQ(batch("reference").exitCode, 1);
    const std::string expected = withUnchecked(readFile("reference/summary.csv"), {1, 2, 3, 4});

    fs::copy("reference", "old", fs::copy_options::recursive);
    makeEarlierRelease("old", "summary.csv", 8);
    const auto frame = fileStamp("old/2-blank-frame.png");
    const ProgramRun resumed = batch("old", {"--resume"});
    EXPECT_EQ(resumed.exitCode, 1) << resumed.err;
    EXPECT_EQ(readFile("old/summary.csv"), expected);
    EXPECT_EQ(fileStamp("old/2-blank-frame.png"), frame) << "a failed row of 1.2 was done again";
    EXPECT_EQ(treeDifferences("reference", "old", {"report.html", "summary.csv"}), std::vector<std::string>{});

    ASSERT_EQ(batch("part-0", {"--shard", "0/2"}).exitCode, 0);
    ASSERT_EQ(batch("part-1", {"--shard", "1/2"}).exitCode, 1);
    makeEarlierRelease("part-0", "summary-0-of-2.csv", 8);
    makeEarlierRelease("part-1", "summary-1-of-2.csv", 8);
    EXPECT_EQ(inspect({"merge", "merged", "part-0", "part-1"}).exitCode, 1);
    EXPECT_EQ(readFile("merged/summary.csv"), expected);
    // The merge's report names the code.
    EXPECT_NE(readFile("merged/report.html").find("\"unchecked\""), std::string::npos);
}

}  // namespace
