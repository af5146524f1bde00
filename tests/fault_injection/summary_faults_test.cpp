// A batch whose summary can no longer be written stops at the first row it
// cannot write: the fault shim fails the batch's writes of its partial summary
// as a full disk does, while a worker sits on a photograph that never comes
// (a named pipe no one writes). The batch ends its workers, says why on one
// line, exits 1, and keeps the rows written before; --resume finishes it. And
// a frame the library could not write makes its row write-failed.
#include "inspect_program.h"
#include "photographs.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using testing_support::fileExists;
using testing_support::inspect;
using testing_support::partialRows;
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

std::vector<std::string> batchInto(const std::string& out) {
    return {"batch", "--list", "photos.txt", "--out", out, "--jobs", "2", "--save-frame"};
}

TEST(SummaryFaults, TheFirstRowThatCannotBeWrittenStopsTheBatch) {
    const ScratchFolder scratch;
    std::string list =
        saveImage("first.png", smallDiscPhotograph(1)) + "\n" + saveImage("slow.png", smallDiscPhotograph(2)) + "\n";
    for (unsigned i = 3; i <= 6; ++i)
        list += saveImage("disc" + std::to_string(i) + ".png", smallDiscPhotograph(i)) + "\n";
    list += saveImage("blank.png", smallEmptyPhotograph()) + "\n";
    writeFile("photos.txt", list);
    ASSERT_EQ(inspect(batchInto("reference")).exitCode, 1);

    fs::rename("slow.png", "slow.png.kept");
    ASSERT_EQ(::mkfifo("slow.png", 0644), 0);
    // The first two rows are appended to the partial summary; the third fails.
    testing_support::ProgramInput input(
        {"LD_PRELOAD=" QUENLAR_FAULT_SHIM_PATH, "QUENLAR_FAULT=write:ENOSPC:summary.csv.partial:2"});
    const auto started = std::chrono::steady_clock::now();
    const ProgramRun stopped = inspect(batchInto("stopped"), input);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
    EXPECT_EQ(stopped.exitCode, 1) << stopped.err;
    EXPECT_EQ(stopped.out, "");
    const std::string last = stopped.err.substr(stopped.err.rfind('\n', stopped.err.size() - 2) + 1);
    EXPECT_NE(last.find("cannot write stopped/summary.csv.partial: No space left on device"), std::string::npos)
        << stopped.err;
    EXPECT_NE(last.find("the workers are ended, 2 of 7 rows are kept"), std::string::npos) << stopped.err;
    EXPECT_NE(last.find("--resume"), std::string::npos) << stopped.err;
    EXPECT_FALSE(fileExists("stopped/summary.csv"));
    EXPECT_FALSE(fileExists("stopped/report.html"));
    EXPECT_EQ(partialRows(readFile("stopped/summary.csv.partial")).size(), 2u);

    fs::remove("slow.png");
    fs::rename("slow.png.kept", "slow.png");
    const ProgramRun resumed = inspect([] {
        std::vector<std::string> args = batchInto("stopped");
        args.push_back("--resume");
        return args;
    }());
    EXPECT_EQ(resumed.exitCode, 1) << resumed.err;
    EXPECT_NE(resumed.err.find(", 2 done before"), std::string::npos) << resumed.err;
    EXPECT_EQ(treeDifferences("reference", "stopped"), std::vector<std::string>{});
}

// A frame the library could not save, which its call does not notice: the row
// says write-failed, with one decode and through the exports alike, and
// --resume does the photograph again.
class LostFrame : public ::testing::TestWithParam<const char*> {};

TEST_P(LostFrame, IsAWriteFailedRowThatResumeDoesAgain) {
    const ScratchFolder scratch;
    writeFile("photos.txt", saveImage("disc1.png", smallDiscPhotograph(1)) + "\n" +
                                saveImage("blank.png", smallEmptyPhotograph()) + "\n");
    std::vector<std::string> args{"batch", "--list", "photos.txt", "--jobs", "1", "--out"};
    if (*GetParam() != '\0') args.insert(args.begin() + 1, GetParam());
    const auto into = [&](const std::string& out, bool resume) {
        std::vector<std::string> run = args;
        run.push_back(out);
        if (resume) run.push_back("--resume");
        return run;
    };
    ASSERT_EQ(inspect(into("reference", false)).exitCode, 1);
    const ProgramRun lost =
        inspect(into("lost", false), testing_support::ProgramInput({"LD_PRELOAD=" QUENLAR_FAULT_SHIM_PATH,
                                                                    "QUENLAR_FAULT=write:ENOSPC:blank-frame"}));
    EXPECT_EQ(lost.exitCode, 1) << lost.err;
    const auto rows = testing_support::csvRows(readFile("lost/summary.csv"));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2],
              (std::vector<std::string>{"blank.png", "-1", "-1", "-1", "-1.0", "", "write-failed", "no-circle", ""}));
    const ProgramRun resumed = inspect(into("lost", true));
    EXPECT_EQ(resumed.exitCode, 1) << resumed.err;
    EXPECT_EQ(treeDifferences("reference", "lost"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(SummaryFaults, LostFrame, ::testing::Values("", "--via-exports"),
                         [](const auto& info) { return *info.param ? "throughTheExports" : "withOneDecode"; });

}  // namespace
