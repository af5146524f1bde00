// The library's writes made to fail by the preloaded fault shim: every export,
// every file it writes and the failure log, with writes that stop part-way
// (ENOSPC after some bytes), I/O errors and missing permissions at each call the
// writers make. After each call nothing may be lost: the earlier files and log
// lines are intact, the log has no fragment, no temporary file is left, and the
// record is the one the earlier failed-write behaviour gives.
//
// The program runs itself again with the shim preloaded when it was started
// without it (except in a sanitizer build, where the tests skip).
#include "failure_log.h"
#include "named_case.h"
#include "quenlar_library.h"
#include "scratch_folder.h"
#include "write_scenarios.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace fault_injection;
using testing_support::readFile;
using testing_support::ScratchFolder;

namespace {

// ---- the shim's controls -------------------------------------------------------

struct Fault {
    const char* call;  // open, write, fsync, close, rename, ftruncate, lock
    int error;
    const char* pathPart;
    long skipCalls = 0;
    long skipBytes = -1;  // write: bytes that pass before the write stops short
    long times = 0;       // 0: every later matching call fails
    long pauseMicroseconds = 0;
};

bool shimLoaded() { return dlsym(RTLD_DEFAULT, "quenlar_fault_arm") != nullptr; }

#define SKIP_WITHOUT_SHIM()                                                                  \
    if (!shimLoaded()) {                                                                     \
        GTEST_SKIP() << "the fault shim is not preloaded: a sanitizer's runtime must be "    \
                        "the first preloaded library, so sanitizer builds do not run these"; \
    }

using ArmFn = int (*)(const char*, int, const char*, long, long, long, long);
using ClearFn = long (*)();

void arm(const std::vector<Fault>& faults) {
    static const auto armFn = reinterpret_cast<ArmFn>(dlsym(RTLD_DEFAULT, "quenlar_fault_arm"));
    for (const Fault& f : faults) {
        ASSERT_EQ(armFn(f.call, f.error, f.pathPart, f.skipCalls, f.skipBytes, f.times, f.pauseMicroseconds), 0)
            << f.call;
    }
}

// Removes the rules; the number of calls they made fail.
long disarm() {
    static const auto clearFn = reinterpret_cast<ClearFn>(dlsym(RTLD_DEFAULT, "quenlar_fault_clear"));
    return clearFn();
}

// ---- one table: each export, each written file, each kind of failing call --------

struct FaultRow : testing_support::NamedCase {
    Scenario scenario;
    std::vector<Fault> faults;
    Expected expected;
};

const FaultRow faultRows[] = {
    // findcircles accepts the disc and saves the frame: close-up, then frame.
    {{"closeUp_noFault"}, Scenario::closeUpAndFrame, {}, {Record::asWithoutFault, {File::closeUp, File::frame}, 0}},
    {{"closeUp_diskFillsPartWay"},
     Scenario::closeUpAndFrame,
     {{"write", ENOSPC, "closeup", 0, 4096}},
     {Record::failedWithRadius, {File::frame}, 1}},
    {{"closeUp_writeIOError"},
     Scenario::closeUpAndFrame,
     {{"write", EIO, "closeup"}},
     {Record::failedWithRadius, {File::frame}, 1}},
    {{"closeUp_quotaAtFlush"},
     Scenario::closeUpAndFrame,
     {{"fsync", EDQUOT, "closeup"}},
     {Record::failedWithRadius, {File::frame}, 1}},
    {{"closeUp_closeIOError"},
     Scenario::closeUpAndFrame,
     {{"close", EIO, "closeup"}},
     {Record::failedWithRadius, {File::frame}, 1}},
    {{"closeUp_renameIOError"},
     Scenario::closeUpAndFrame,
     {{"rename", EIO, "closeup"}},
     {Record::failedWithRadius, {File::frame}, 1}},
    // The second open is the temporary file's (the first checks the destination).
    {{"closeUp_noInodeForTemporaryFile"},
     Scenario::closeUpAndFrame,
     {{"open", ENOSPC, "closeup", 1}},
     {Record::failedWithRadius, {File::frame}, 1}},
    {{"closeUp_temporaryFileRefusedWritesInPlace"},
     Scenario::closeUpAndFrame,
     {{"open", EACCES, "closeup", 1, -1, 1}},
     {Record::asWithoutFault, {File::closeUp, File::frame}, 0}},
    {{"closeUp_notWritable"},
     Scenario::closeUpAndFrame,
     {{"open", EACCES, "closeup"}},
     {Record::failedWithRadius, {File::frame}, 1}},
    // The frame of a success fails, and so does its save on the failure path...
    {{"frameOnSuccess_diskFillsPartWay"},
     Scenario::closeUpAndFrame,
     {{"write", ENOSPC, "frame", 0, 4096}},
     {Record::failedWithRadius, {File::closeUp}, 1}},
    // ...or only the first time, and the failure path saves it.
    {{"frameOnSuccess_renameFailsOnce"},
     Scenario::closeUpAndFrame,
     {{"rename", EIO, "frame", 0, -1, 1}},
     {Record::failedWithRadius, {File::closeUp, File::frame}, 1}},

    // findcircles finds no circle: the frame, whatever saveFrame holds.
    {{"frameNoCircle_noFault"}, Scenario::noCircle, {}, {Record::asWithoutFault, {File::frame}, 0}},
    {{"frameNoCircle_writeIOError"}, Scenario::noCircle, {{"write", EIO, "frame"}}, {Record::initial, {}, 0}},
    {{"frameNoCircle_renameNoSpace"}, Scenario::noCircle, {{"rename", ENOSPC, "frame"}}, {Record::initial, {}, 0}},

    // findcircles, the retry fails, saveFrame 1: the frame.
    {{"frameRetryFailed_noFault"}, Scenario::retryFailed, {}, {Record::asWithoutFault, {File::frame}, 0}},
    {{"frameRetryFailed_diskFillsPartWay"},
     Scenario::retryFailed,
     {{"write", ENOSPC, "frame", 0, 1000}},
     {Record::initial, {}, 0}},

    // findcircles fails after acceptance: the log line, then the frame.
    {{"failurePath_noFault"}, Scenario::failureAfterAcceptance, {}, {Record::asWithoutFault, {File::frame}, 1}},
    {{"failurePathFrame_diskFillsPartWay"},
     Scenario::failureAfterAcceptance,
     {{"write", ENOSPC, "frame", 0, 4096}},
     {Record::failedWithRadius, {}, 1}},
    {{"failurePathFrame_flushIOError"},
     Scenario::failureAfterAcceptance,
     {{"fsync", EIO, "frame"}},
     {Record::failedWithRadius, {}, 1}},
    {{"logLine_writeStopsShort"},
     Scenario::failureAfterAcceptance,
     {{"write", ENOSPC, "1.log", 0, 3}},
     {Record::failedWithRadius, {File::frame}, 0}},
    {{"logLine_writeIOError"},
     Scenario::failureAfterAcceptance,
     {{"write", EIO, "1.log"}},
     {Record::failedWithRadius, {File::frame}, 0}},
    {{"logLine_notWritable"},
     Scenario::failureAfterAcceptance,
     {{"open", EACCES, "1.log"}},
     {Record::failedWithRadius, {File::frame}, 0}},
    {{"logLine_noLocks"},
     Scenario::failureAfterAcceptance,
     {{"lock", ENOLCK, "1.log"}},
     {Record::failedWithRadius, {File::frame}, 1}},
    {{"logLine_noLocksWriteStopsShort"},
     Scenario::failureAfterAcceptance,
     {{"lock", ENOLCK, "1.log"}, {"write", ENOSPC, "1.log", 0, 3}},
     {Record::failedWithRadius, {File::frame}, 0}},

    // getscore: the captioned square; status 1 only once it is written.
    {{"score_noFault"}, Scenario::score, {}, {Record::asWithoutFault, {File::score}, 0}},
    {{"score_diskFillsPartWay"}, Scenario::score, {{"write", ENOSPC, "score", 0, 4096}}, {Record::initial, {}, 0}},
    {{"score_renameAccessDenied"}, Scenario::score, {{"rename", EACCES, "score"}}, {Record::initial, {}, 0}},
    {{"score_temporaryFileRefusedWritesInPlace"},
     Scenario::score,
     {{"open", EACCES, "score", 1, -1, 1}},
     {Record::asWithoutFault, {File::score}, 0}},

    // getStruct1: the marked photograph.
    {{"overlay_noFault"}, Scenario::overlay, {}, {Record::none, {File::overlay}, 0}},
    {{"overlay_writeIOError"}, Scenario::overlay, {{"write", EIO, "overlay"}}, {Record::none, {}, 0}},
    {{"overlay_noSpaceAtClose"}, Scenario::overlay, {{"close", ENOSPC, "overlay"}}, {Record::none, {}, 0}},
};

class FailingWrite : public ::testing::TestWithParam<FaultRow> {};

TEST_P(FailingWrite, LosesNothing) {
    SKIP_WITHOUT_SHIM();
    const FaultRow& row = GetParam();
    const Outcome reference = withoutFault(row.scenario);

    ScratchFolder folder;
    drawPhotograph(row.scenario);
    const Paths paths = defaultPaths();
    writeEarlierFiles(paths, folder.logPath());
    const auto treesBefore = treesOf({folder.path()});

    arm(row.faults);
    const testing_support::RecordBytes record = callExport(row.scenario, paths);
    const long failedCalls = disarm();

    if (!row.faults.empty()) {
        EXPECT_GT(failedCalls, 0) << "the fault never struck";
    }
    expectNothingLost(record, row.expected, paths, reference, folder.logPath(), treesBefore);
}

INSTANTIATE_TEST_SUITE_P(FaultShim, FailingWrite, ::testing::ValuesIn(faultRows), testing_support::CaseName());

// ---- the failure log with several processes appending ---------------------------

// Four processes append 120 lines each at once; in two of them every other
// append stops short after a few bytes, waits (so that the others have time to
// append behind the fragment), and fails. The log must hold every line of the
// appends that did not fail, each whole, and nothing else: no fragment, and no
// line of another process cut off with one.
TEST(FaultShimLog, ShortAppendsInSomeProcessesLeaveOnlyWholeLinesOfAll) {
    SKIP_WITHOUT_SHIM();
    ScratchFolder folder;
    testing_support::writeFile(folder.logPath(), earlierLogLine + "\n");
    constexpr int processes = 4;
    constexpr int appends = 120;
    const auto lineOf = [](int process, int append) {
        return "process" + std::to_string(process) + "-line" + std::to_string(append) + "-" +
               std::string(40, static_cast<char>('a' + process));
    };
    const auto failing = [](int process, int append) { return process % 2 == 1 && append % 2 == 0; };

    std::vector<pid_t> children;
    for (int process = 0; process < processes; ++process) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int append = 0; append < appends; ++append) {
                if (failing(process, append)) arm({{"write", ENOSPC, "1.log", 0, 7, 2, 2000}});
                quenlar::appendFailureLog(lineOf(process, append));
                disarm();
            }
            _exit(0);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    std::vector<std::string> expected{earlierLogLine};
    for (int process = 0; process < processes; ++process) {
        for (int append = 0; append < appends; ++append) {
            if (!failing(process, append)) expected.push_back(lineOf(process, append));
        }
    }
    std::vector<std::string> lines = testing_support::logLines(folder.logPath());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), earlierLogLine);
    std::sort(lines.begin(), lines.end());
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> missing;
    std::vector<std::string> unexpected;
    std::set_difference(expected.begin(), expected.end(), lines.begin(), lines.end(), std::back_inserter(missing));
    std::set_difference(lines.begin(), lines.end(), expected.begin(), expected.end(), std::back_inserter(unexpected));
    EXPECT_TRUE(missing.empty()) << missing.size() << " lines missing, the first: " << missing[0];
    EXPECT_TRUE(unexpected.empty()) << unexpected.size() << " lines that no append wrote, the first: " << unexpected[0];
}

// Where even the repair fails (the fragment cannot be cut off), the next line
// still starts on a line of its own.
TEST(FaultShimLog, AFragmentThatCannotBeCutOffIsEndedBeforeTheNextLine) {
    SKIP_WITHOUT_SHIM();
    ScratchFolder folder;
    testing_support::writeFile(folder.logPath(), earlierLogLine + "\n");
    arm({{"write", ENOSPC, "1.log", 0, 4}, {"ftruncate", EIO, "1.log"}});
    quenlar::appendFailureLog("first.png");
    EXPECT_EQ(disarm(), 3);  // the short write, its retry and the repair
    quenlar::appendFailureLog("second.png");
    EXPECT_EQ(readFile(folder.logPath()), earlierLogLine + "\nfirs\nsecond.png\n");
}

}  // namespace

int main(int argc, char** argv) {
#if defined(__SANITIZE_ADDRESS__)
    constexpr bool canPreload = false;
#else
    constexpr bool canPreload = true;
#endif
    if (canPreload && !shimLoaded()) {
        const char* earlier = std::getenv("LD_PRELOAD");
        if (earlier != nullptr && std::strstr(earlier, QUENLAR_FAULT_SHIM_PATH) != nullptr) {
            std::fprintf(stderr, "the fault shim %s is preloaded but not found\n", QUENLAR_FAULT_SHIM_PATH);
            return 1;
        }
        std::string preload = QUENLAR_FAULT_SHIM_PATH;
        if (earlier != nullptr && *earlier != '\0') preload += std::string(":") + earlier;
        setenv("LD_PRELOAD", preload.c_str(), 1);
        execv("/proc/self/exe", argv);
        std::perror("cannot run again with the fault shim preloaded");
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
