// Photographs that take their worker down: the fault shim ends a batch worker
// with a signal while it reads one photograph, as a decoder's fault on a
// damaged file does, and holds another worker for ever in the reading of
// another. One batch run finishes; those two rows are crashed and time-limit;
// every other row and file is what the same batch gives without the shim;
// nothing of the two photographs is left, no worker either; a resumed batch
// keeps both rows. And a worker that cannot be started stops the batch with one
// line, after the rows done, for --resume to finish.
#include "inspect_program.h"
#include "named_case.h"
#include "photographs.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using testing_support::csvRows;
using testing_support::fileExists;
using testing_support::filesBelow;
using testing_support::inspect;
using testing_support::ProgramInput;
using testing_support::ProgramRun;
using testing_support::readFile;
using testing_support::saveImage;
using testing_support::ScratchFolder;
using testing_support::smallDiscPhotograph;
using testing_support::smallEmptyPhotograph;
using testing_support::writeFile;

namespace {

namespace fs = std::filesystem;

// The photographs the shim takes down; the outputs of photograph I are named
// I-fault-crash-closeup.png and so on, which the rules' ".png" keeps apart.
const char* const crashing = "fault-crash.png";
const char* const hanging = "fault-hang.png";

// Seven photographs through a list: four discs, the two above (discs too), one
// without a disc (a failed row with its frame and explain files) and one that
// is not there.
void drawPhotographs() {
    std::string list;
    list += saveImage("disc1.png", smallDiscPhotograph(1)) + "\n";
    list += saveImage(crashing, smallDiscPhotograph(2)) + "\n";
    list += saveImage("blank.png", smallEmptyPhotograph()) + "\n";
    list += saveImage(hanging, smallDiscPhotograph(3)) + "\n";
    list += "missing.png\n";
    list += saveImage("disc4.png", smallDiscPhotograph(4)) + "\n";
    list += saveImage("disc5.png", smallDiscPhotograph(5)) + "\n";
    writeFile("photos.txt", list);
}

std::vector<std::string> batchInto(const std::string& out, const std::vector<std::string>& options) {
    std::vector<std::string> args{"batch", "--list", "photos.txt", "--out", out, "--jobs", "2", "--save-frame"};
    args.insert(args.end(), options.begin(), options.end());
    return args;
}

ProgramInput withShim(const std::string& rules) {
    return ProgramInput({"LD_PRELOAD=" QUENLAR_FAULT_SHIM_PATH, "QUENLAR_FAULT=" + rules});
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) found.push_back(line);
    return found;
}

// The files below `folder` without the summary and report, which hold every
// row, and without those of the photographs whose names hold `left`.
std::map<std::string, std::string> filesApartFrom(const std::string& folder, const std::vector<std::string>& left) {
    std::map<std::string, std::string> files = filesBelow(folder);
    for (auto it = files.begin(); it != files.end();) {
        const bool photographs = std::any_of(left.begin(), left.end(), [&](const std::string& stem) {
            return it->first.find(stem) != std::string::npos;
        });
        const bool wholeBatch = it->first == "summary.csv" || it->first == "report.html";
        it = photographs || wholeBatch ? files.erase(it) : std::next(it);
    }
    return files;
}

// Processes still running as workers of a batch into `out` (as the batch was
// given it) in this test's folder: their arguments begin "batch-worker OUT"
// and they work here (other tests run batches into folders of that name too).
std::size_t workersLeft(const std::string& out) {
    const std::string arguments = std::string("\0batch-worker\0", 14) + out + std::string(1, '\0');
    const fs::path here = fs::current_path();
    std::size_t found = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        try {
            const std::string command = readFile((entry.path() / "cmdline").string());
            std::error_code gone;
            if (command.find(arguments) != std::string::npos && fs::read_symlink(entry.path() / "cwd", gone) == here) {
                ++found;
            }
        } catch (const std::ios_base::failure&) {
            // A process that ended while it was read is no worker left.
        }
    }
    return found;
}

// ---- a worker killed, a worker that hangs ------------------------------------------

struct DeathCase : testing_support::NamedCase {
    const char* signal;                // how the crashing photograph's worker ends
    std::vector<std::string> options;  // of both batches
};

const DeathCase deathCases[] = {
    {{"segmentationFault"}, "SIGSEGV", {}},
    {{"segmentationFaultThroughTheExports"}, "SIGSEGV", {"--via-exports"}},
    {{"abort"}, "SIGABRT", {}},
    {{"killedAsOutOfMemory"}, "SIGKILL", {"--via-exports"}},
};

class LostWorker : public ::testing::TestWithParam<DeathCase> {};

TEST_P(LostWorker, CostsItsPhotographsRowAndNothingElse) {
    const ScratchFolder scratch;
    drawPhotographs();
    const DeathCase& c = GetParam();
    std::vector<std::string> options = c.options;
    options.insert(options.end(), {"--time-limit", "8"});

    const ProgramRun reference = inspect(batchInto("reference", options));
    ASSERT_EQ(reference.exitCode, 1) << reference.err;
    const std::vector<std::string> referenceLog = testing_support::logLines(scratch.logPath());
    fs::remove(scratch.logPath());

    const std::string rules = std::string("open:") + c.signal + ":" + crashing + ";open:HANG:" + hanging;
    const ProgramRun faulted = inspect(batchInto("faulted", options), withShim(rules));
    ASSERT_EQ(faulted.exitCode, 1) << faulted.err;
    EXPECT_NE(faulted.out.find("\"photos\": 7, \"succeeded\": 3, \"failed\": 4"), std::string::npos) << faulted.out;
    EXPECT_EQ(workersLeft("faulted"), 0u);

    // The rows: the two lost for both calls with nothing found or written, the
    // others line for line those of the batch without the shim.
    const std::vector<std::string> expected = lines(readFile("reference/summary.csv"));
    const std::vector<std::string> got = lines(readFile("faulted/summary.csv"));
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (expected[i].rfind(crashing, 0) == 0) {
            EXPECT_EQ(got[i], std::string(crashing) + ",-1,-1,-1,-1.0,,crashed,crashed");
        } else if (expected[i].rfind(hanging, 0) == 0) {
            EXPECT_EQ(got[i], std::string(hanging) + ",-1,-1,-1,-1.0,,time-limit,time-limit");
        } else {
            EXPECT_EQ(got[i], expected[i]);
        }
    }
    // Every other file byte for byte; none of the two photographs', and no
    // temporary file of any.
    const std::vector<std::string> lost{"-fault-crash", "-fault-hang"};
    EXPECT_EQ(filesApartFrom("faulted", {}), filesApartFrom("reference", lost));
    // Their lines in the failure log, if they wrote any, are whole.
    const std::vector<std::string> faultedLog = testing_support::logLines(scratch.logPath());
    EXPECT_LE(faultedLog.size(), referenceLog.size());
    // The report tells both in words.
    const std::string report = readFile("faulted/report.html");
    EXPECT_NE(report.find("\"crashed\""), std::string::npos);
    EXPECT_NE(report.find("\"time-limit\""), std::string::npos);

    // Resumed without the shim, the batch keeps both rows and writes nothing.
    const std::map<std::string, std::string> before = filesBelow("faulted");
    const ProgramRun resumed = inspect([&] {
        std::vector<std::string> args = batchInto("faulted", options);
        args.push_back("--resume");
        return args;
    }());
    EXPECT_EQ(resumed.exitCode, 1) << resumed.err;
    std::map<std::string, std::string> after = filesBelow("faulted");
    after.erase("report.html");  // written anew, with its time
    std::map<std::string, std::string> kept = before;
    kept.erase("report.html");
    EXPECT_EQ(after, kept);
}

INSTANTIATE_TEST_SUITE_P(WorkerFaults, LostWorker, ::testing::ValuesIn(deathCases), testing_support::CaseName());

// ---- the batch killed while a worker hangs --------------------------------------------

TEST(WorkerFaults, ABatchKilledWhileAPhotographHangsLeavesNoWorkerAndResumes) {
    const ScratchFolder scratch;
    drawPhotographs();
    ASSERT_EQ(inspect(batchInto("reference", {})).exitCode, 1);

    // The shim reaches the batch through the environment its start copies.
    ::setenv("LD_PRELOAD", QUENLAR_FAULT_SHIM_PATH, 1);
    ::setenv("QUENLAR_FAULT", (std::string("open:HANG:") + hanging).c_str(), 1);
    testing_support::StartedProgram batch(
        QUENLAR_INSPECT_PATH, {"batch", "--list", "photos.txt", "--out", "killed", "--jobs", "1", "--save-frame"});
    ::unsetenv("LD_PRELOAD");
    ::unsetenv("QUENLAR_FAULT");
    // With one worker, the rows before the hanging photograph are in once it hangs.
    for (int wait = 0; wait < 6000 && csvRows(readFile("killed/summary.csv.partial")).size() < 4; ++wait) {
        ASSERT_TRUE(batch.running());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(workersLeft("killed"), 1u);
    batch.kill(SIGKILL);
    batch.wait();
    // The system ends the worker with the batch; give it the moment it takes.
    for (int wait = 0; wait < 1000 && workersLeft("killed") > 0; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(workersLeft("killed"), 0u);

    std::vector<std::string> again = batchInto("killed", {});
    again.push_back("--resume");
    const ProgramRun resumed = inspect(again);
    EXPECT_EQ(resumed.exitCode, 1) << resumed.err;
    EXPECT_EQ(readFile("killed/summary.csv"), readFile("reference/summary.csv"));
    EXPECT_EQ(filesApartFrom("killed", {}), filesApartFrom("reference", {}));
}

// ---- a worker that cannot be started ---------------------------------------------

struct StartCase : testing_support::NamedCase {
    std::string rules;
    std::size_t rowsDone;  // in the partial summary when the batch stops
};

const StartCase startCases[] = {
    {{"noWorkerAtAll"}, "spawn:EAGAIN", 0},
    {{"noSecondWorker"}, "spawn:EAGAIN::1", 1},
    // The crashed photograph's worker cannot be replaced; the other finishes
    // what it was doing.
    {{"noReplacementAfterACrash"}, std::string("open:SIGSEGV:") + crashing + ";spawn:ENOMEM::2", 2},
};

class UnstartableWorker : public ::testing::TestWithParam<StartCase> {};

TEST_P(UnstartableWorker, StopsTheBatchWithOneLineAfterTheRowsDoneAndResumeFinishesIt) {
    const ScratchFolder scratch;
    drawPhotographs();
    ASSERT_EQ(inspect(batchInto("reference", {})).exitCode, 1);

    const ProgramRun stopped = inspect(batchInto("stopped", {}), withShim(GetParam().rules));
    EXPECT_EQ(stopped.exitCode, 1) << stopped.err;
    EXPECT_EQ(stopped.out, "");
    const std::vector<std::string> said = lines(stopped.err);
    ASSERT_FALSE(said.empty());
    EXPECT_NE(said.back().find("cannot start a worker process"), std::string::npos) << stopped.err;
    EXPECT_NE(said.back().find("--resume"), std::string::npos) << stopped.err;
    EXPECT_EQ(std::count_if(said.begin(), said.end(),
                            [](const std::string& line) { return line.find("worker") != std::string::npos; }),
              2)  // the budget's line and this one
        << stopped.err;
    EXPECT_FALSE(fileExists("stopped/summary.csv"));
    const auto partial = csvRows(readFile("stopped/summary.csv.partial"));
    ASSERT_GE(partial.size(), 1u);
    EXPECT_GE(partial.size() - 1, GetParam().rowsDone);
    const auto reference = csvRows(readFile("reference/summary.csv"));
    for (std::size_t r = 1; r < partial.size(); ++r) {
        if (partial[r][0] != crashing) {
            EXPECT_EQ(partial[r], reference[r]);
        }
    }

    std::vector<std::string> again = batchInto("stopped", {});
    again.push_back("--resume");
    const ProgramRun resumed = inspect(again);
    EXPECT_EQ(resumed.exitCode, 1) << resumed.err;
    const std::vector<std::string> left =
        GetParam().rules.find(crashing) != std::string::npos ? std::vector<std::string>{"-fault-crash"}
                                                             : std::vector<std::string>{};
    EXPECT_EQ(filesApartFrom("stopped", {}), filesApartFrom("reference", left));
    const auto finished = csvRows(readFile("stopped/summary.csv"));
    ASSERT_EQ(finished.size(), reference.size());
    for (std::size_t r = 1; r < finished.size(); ++r) {
        if (finished[r][0] != crashing) {
            EXPECT_EQ(finished[r], reference[r]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(WorkerFaults, UnstartableWorker, ::testing::ValuesIn(startCases),
                         testing_support::CaseName());

}  // namespace
