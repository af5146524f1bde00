// Shards of a batch run apart (in folders of their own or one shared folder) and
// put together by merge give what one unsharded run gives; merge refuses shards
// that do not make one batch, naming what is missing or what differs.
#include "inspect_program.h"
#include "named_case.h"
#include "photographs.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using testing_support::fileExists;
using testing_support::inspect;
using testing_support::ProgramRun;
using testing_support::readFile;
using testing_support::saveImage;
using testing_support::ScratchFolder;
using testing_support::smallDiscPhotograph;
using testing_support::smallEmptyPhotograph;
using testing_support::treeDifferences;
using testing_support::writeFile;

namespace {

namespace fs = std::filesystem;

// Every batch here runs with two jobs, and extra goes last, after the arguments all runs share.
// The exit code is handed back unchecked, so a caller that relies on how the run ended looks at it
// itself; runs with unreadable or discless photographs end with 1 even when they did all their
// work.
ProgramRun batch(const std::string& list, const std::string& out, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{"batch", "--list", list, "--out", out, "--jobs", "2"};
    args.insert(args.end(), extra.begin(), extra.end());
    return inspect(args);
}

// Three names for each shard, counted from 0: a count of 3 gives summary-0-of-3.csv,
// summary-0-of-3.manifest and report-0-of-3.html, and so on up to 2-of-3. An unsharded run has
// none of these, so a folder that holds both shards and their merge is compared with these names
// given to treeDifferences.
std::vector<std::string> shardFiles(std::size_t count) {
    std::vector<std::string> names;
    for (std::size_t k = 0; k < count; ++k) {
        const std::string stem = "summary-" + std::to_string(k) + "-of-" + std::to_string(count);
        names.push_back(stem + ".csv");
        names.push_back(stem + ".manifest");
        names.push_back("report-" + std::to_string(k) + "-of-" + std::to_string(count) + ".html");
    }
    return names;
}

TEST(Merge, ShardsRunApartGiveTheUnshardedBatch) {
    const ScratchFolder scratch(false);
    // The folder has to be there before saveImage writes other/disc.png into it.
    fs::create_directories("other");
    // Seven photographs: two of the same name in different folders, one without a
    // disc, one not there.
    std::string list;
    // Seven photographs do not divide evenly by three, so the shards differ in size, and the
    // failing ones stand between good ones, so a merge that lost the list's order would show in
    // the summary.
    for (const std::string& photo :
         {saveImage("disc.png", smallDiscPhotograph(1)), saveImage("b.png", smallDiscPhotograph(2)),
          saveImage("blank.png", smallEmptyPhotograph()), std::string("missing.png"),
          saveImage("other/disc.png", smallDiscPhotograph(3)), saveImage("c.png", smallDiscPhotograph(4)),
          std::string("gone.png")}) {
        list += photo + "\n";
    }
    writeFile("photos.txt", list);
    const ProgramRun whole = batch("photos.txt", "whole");
    // The blank and the two absent photographs make the finished batch end with 1; the merges
    // below must give that same code.
    ASSERT_EQ(whole.exitCode, 1) << whole.err;

    // Each shard in a folder of its own, as on separate machines.
    for (int k = 0; k < 3; ++k) {
        const std::string shard = std::to_string(k) + "/3";
        const ProgramRun run = batch("photos.txt", "part-" + std::to_string(k), {"--shard", shard});
        // Only the summary's name is checked: whether a shard ends with 0 or 1 depends on which
        // photographs fell to it.
        EXPECT_NE(
            run.out.find("\"summary\": \"part-" + std::to_string(k) + "/summary-" + std::to_string(k) + "-of-3.csv\""),
            std::string::npos)
            << run.out;
    }
    // The first folder is where the merge writes, the rest are read. The parts are given as 2, 0,
    // 1 so that the rows can match the whole run only if merge orders them by the list and not by
    // its arguments.
    const ProgramRun merged = inspect({"merge", "merged", "part-2", "part-0", "part-1"});
    EXPECT_EQ(merged.exitCode, whole.exitCode) << merged.err;
    // The output is compared up to its "summary" key, since the path after it names the run's own
    // folder, whole or merged.
    EXPECT_EQ(merged.out.substr(0, merged.out.find("\"summary\"")), whole.out.substr(0, whole.out.find("\"summary\"")));
    EXPECT_EQ(treeDifferences("whole", "merged"), std::vector<std::string>{});

    // All shards in one shared folder, merged into it.
    for (int k = 0; k < 3; ++k) batch("photos.txt", "shared", {"--shard", std::to_string(k) + "/3"});
    EXPECT_EQ(inspect({"merge", "shared", "shared"}).exitCode, whole.exitCode);
    EXPECT_EQ(treeDifferences("whole", "shared", shardFiles(3)), std::vector<std::string>{});
    // Merging again changes nothing; a summary.csv of something else needs --force.
    EXPECT_EQ(inspect({"merge", "shared", "shared"}).exitCode, whole.exitCode);
    EXPECT_EQ(readFile("shared/summary.csv"), readFile("whole/summary.csv"));
    // A summary with a header and no rows stands in for one of something else: it differs from
    // what the merge would write.
    writeFile("shared/summary.csv", "photo,findcircles_status,radius,score_status,score,written\n");
    const ProgramRun refused = inspect({"merge", "shared", "shared"});
    // 2 is a refusal, as against the 1 of a batch or merge that finished with failed photographs.
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("shared/summary.csv is there and differs: --force replaces it"), std::string::npos)
        << refused.err;
    EXPECT_EQ(inspect({"merge", "shared", "shared", "--force"}).exitCode, whole.exitCode);
    EXPECT_EQ(readFile("shared/summary.csv"), readFile("whole/summary.csv"));
}

// ---- shards that do not make one batch -------------------------------------------------

// Shards 0/2 and 1/2 of four photographs in s0 and s1; only blank.png (input 2,
// in shard 1) is there, so the shards take no time and s1 holds one frame.
void runTwoShards() {
    saveImage("blank.png", smallEmptyPhotograph());
    writeFile("photos.txt", "missing-1.png\nblank.png\nmissing-3.png\nmissing-4.png\n");
    batch("photos.txt", "s0", {"--shard", "0/2"});
    batch("photos.txt", "s1", {"--shard", "1/2"});
    // The frame is named after its input number, 2. The outputMissing case deletes this very file,
    // so it has to exist first.
    ASSERT_TRUE(fileExists("s1/2-blank-frame.png"));
}

struct MergeCase : testing_support::NamedCase {
    std::function<void()> change;  // after runTwoShards
    std::vector<std::string> folders;
    // Part of the line expected on stderr, not necessarily the whole of it.
    const char* message;
};

const MergeCase mergeCases[] = {
    {{"missingShard"}, [] {}, {"s0"}, "missing shard 1/2"},
    {{"unfinishedShard"},
     [] { fs::rename("s1/summary-1-of-2.csv", "s1/summary-1-of-2.csv.partial"); },
     {"s0", "s1"},
     "missing shard 1/2; s1/summary-1-of-2.csv.partial is unfinished (finish it with batch --resume)"},
    {{"shardBeingRedone"},
     [] { fs::copy("s1/summary-1-of-2.csv", "s1/summary-1-of-2.csv.partial"); },
     {"s0", "s1"},
     "shard 1/2 is unfinished: s1/summary-1-of-2.csv.partial is being written (finish it with batch --resume)"},
    {{"shardTwice"},
     [] { fs::copy("s1", "copy"); },
     {"s0", "s1", "copy"},
     "shard 1/2 is given twice: s1/summary-1-of-2.csv and copy/summary-1-of-2.csv"},
    {{"folderTwice"}, [] {}, {"s0", "s1", "./s0"}, "the folder ./s0 is given twice"},
    {{"otherShardCount"},
     [] {
         batch("photos.txt", "s3", {"--shard", "2/3"});
     },
     {"s0", "s1", "s3"},
     "not shards of one batch: s0/summary-0-of-2.csv is one of 2, s3/summary-2-of-3.csv one of 3"},
    {{"otherPhotographs"},
     [] {
         writeFile("more.txt", readFile("photos.txt") + "missing-5.png\n");
         // Shard 1/2 is run anew over its finished run in s1, now from five photographs, while s0
         // still comes from four.
         batch("more.txt", "s1", {"--shard", "1/2", "--force"});
     },
     {"s0", "s1"},
     "differ in the photographs"},
    {{"otherSettings"},
     [] {
         batch("photos.txt", "s1", {"--shard", "1/2", "--force", "--crop-x", "4"});
     },
     {"s0", "s1"},
     "not shards of one batch: s0/summary-0-of-2.manifest and s1/summary-1-of-2.manifest differ in --crop-x"},
    {{"outputMissing"},
     [] { fs::remove("s1/2-blank-frame.png"); },
     {"s0", "s1"},
     "missing s1/2-blank-frame.png, an output of blank.png"},
    {{"rowOfAnotherPhotograph"},
     [] {
         std::string text = readFile("s0/summary-0-of-2.csv");
         // 13 is the length of "missing-1.png", and "elsewhere.png" is as long. The row count
         // stays right, so only the comparison of photograph names with the manifests can notice
         // the change.
         text.replace(text.find("missing-1.png"), 13, "elsewhere.png");
         writeFile("s0/summary-0-of-2.csv", text);
     },
     {"s0", "s1"},
     "the photographs in the shards' rows are not the inputs their manifests name"},
    {{"rowsMissing"},
     [] {
         const std::string text = readFile("s0/summary-0-of-2.csv");
         // Cuts off the last row. The backward search starts just before the final newline and so
         // finds the one ending the row before; in "h\na\nb\n" it starts at 4, finds 3 and keeps
         // "h\na\n". That leaves the header and one of the two rows.
         writeFile("s0/summary-0-of-2.csv", text.substr(0, text.rfind('\n', text.size() - 2) + 1));
     },
     {"s0", "s1"},
     "s0/summary-0-of-2.csv holds 1 rows, shard 0/2 of 4 photographs has 2"},
    {{"manifestMissing"},
     [] { fs::remove("s0/summary-0-of-2.manifest"); },
     {"s0", "s1"},
     "s0/summary-0-of-2.csv has no manifest s0/summary-0-of-2.manifest"},
    {{"folderWithoutShards"},
     [] { fs::create_directories("empty"); },
     {"s0", "s1", "empty"},
     "empty holds no shard summary (summary-K-of-N.csv)"},
};

class MergeRefuses : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeRefuses, ShardsThatDoNotMakeOneBatchWithOneLineAndWritesNothing) {
    const ScratchFolder scratch(false);
    // The change works on s0 and s1, so both shards have to be finished before it runs.
    runTwoShards();
    GetParam().change();
    std::vector<std::string> args{"merge", "out"};
    args.insert(args.end(), GetParam().folders.begin(), GetParam().folders.end());
    const ProgramRun run = inspect(args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // The refusal comes before the output folder is even created.
    EXPECT_FALSE(fileExists("out"));
}

// With the prefix Merge, the filter Merge* runs these cases together with the Merge test above.
INSTANTIATE_TEST_SUITE_P(Merge, MergeRefuses, ::testing::ValuesIn(mergeCases), testing_support::CaseName());

// ---- a shard that is not of its siblings' batch ------------------------------------------

struct SiblingCase : testing_support::NamedCase {
    // photos.txt is the list shard 0/2 was run with; more.txt has one photograph more.
    const char* list;
    std::vector<std::string> extra;  // batch arguments after --list and --out
    const char* message;             // "" when the run is of the siblings' batch
};

const SiblingCase siblingCases[] = {
    {{"otherList"},
     "more.txt",
     {"--shard", "1/2"},
     "--shard 1/2: shared/summary-0-of-2.manifest is of shard 0/2, which differs in the photographs: the shards "
     "in one folder take the same list and settings; --force starts this shard regardless"},
    {{"otherSettings"}, "photos.txt", {"--shard", "1/2", "--caption1", "{name}"}, "differs in --caption1"},
    {{"otherShardCount"},
     "photos.txt",
     {"--shard", "1/3"},
     "--shard 1/3: shared/summary-0-of-2.manifest is of shard 0/2: the shards in one folder take the same N"},
    {{"resumedOverAnotherBatch"}, "more.txt", {"--shard", "1/2", "--resume"}, "differs in the photographs"},
    {{"sameBatch"}, "photos.txt", {"--shard", "1/2"}, ""},
    {{"forcedAnew"}, "more.txt", {"--shard", "1/2", "--force"}, ""},
};

class ShardBesideSiblings : public ::testing::TestWithParam<SiblingCase> {};

TEST_P(ShardBesideSiblings, OfAnotherBatchIsRefusedWithOneLineAndWritesNothing) {
    const ScratchFolder scratch(false);
    saveImage("blank.png", smallEmptyPhotograph());
    writeFile("photos.txt", "missing-1.png\nblank.png\nmissing-3.png\n");
    writeFile("more.txt", "missing-1.png\nblank.png\nmissing-3.png\nmissing-4.png\n");
    // This sibling's manifest is what the second run is measured against.
    batch("photos.txt", "shared", {"--shard", "0/2"});
    const auto before = testing_support::filesBelow("shared");

    const ProgramRun run = batch(GetParam().list, "shared", GetParam().extra);
    // Looks at the first character because message is a plain pointer, for which == "" would
    // compare addresses.
    if (*GetParam().message == '\0') {
        EXPECT_LE(run.exitCode, 1) << run.err;
        // An accepted case has to run shard 1/2, since this name is fixed.
        EXPECT_TRUE(fileExists("shared/summary-1-of-2.csv"));
        return;
    }
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(testing_support::filesBelow("shared"), before);
}

INSTANTIATE_TEST_SUITE_P(Batch, ShardBesideSiblings, ::testing::ValuesIn(siblingCases), testing_support::CaseName());

}  // namespace
