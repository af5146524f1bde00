// Summaries written before the reason columns (release 1.0), which end
// at the written column, in the folders that --resume and merge read: rows that
// succeeded are kept with the reason ok, failed rows (whose reasons such a
// summary lacks) are done again by --resume and refused by merge, which names
// the shard to resume.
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

// The summary at `path` as release 1.0 writes it: without the two reason columns
// (no field here holds a comma), and the folder without the explain thumbnails
// that release did not make.
void makeEarlierRelease(const std::string& folder, const std::string& summary) {
    const std::string text = readFile(folder + "/" + summary);
    std::string earlier;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        line.erase(line.rfind(',', line.rfind(',') - 1));
        earlier += line + "\n";
        start = end + 1;
    }
    ASSERT_EQ(earlier.substr(0, earlier.find('\n')), "photo,findcircles_status,radius,score_status,score,written");
    writeFile(folder + "/" + summary, earlier);
    for (const auto& entry : fs::directory_iterator(folder + "/thumbs")) {
        if (entry.path().string().find("-explain.") != std::string::npos) fs::remove(entry.path());
    }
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
    EXPECT_EQ(readFile("old/summary.csv"), readFile("reference/summary.csv"));
    EXPECT_EQ(treeDifferences("reference", "old", {"report.html"}), std::vector<std::string>{});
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
    EXPECT_EQ(readFile("merged/summary.csv"), readFile("whole/summary.csv"));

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
    EXPECT_EQ(readFile("merged/summary.csv"), readFile("whole/summary.csv"));
    EXPECT_EQ(treeDifferences("whole", "merged", {"report.html"}), std::vector<std::string>{});
}

}  // namespace
