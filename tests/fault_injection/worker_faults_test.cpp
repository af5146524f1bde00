// Photographs that take their worker down: the fault shim ends a batch worker
// with a signal while it reads one photograph, as a decoder's fault on a
// damaged file does, and holds another worker for ever in the reading of
// another. One batch run finishes; those two rows are crashed and time-limit;
// every other row and file is what the same batch gives without the shim;
// nothing of the two photographs is left, no worker either; a resumed batch
// keeps both rows. The same holds for a worker that closes its channel and
// hangs, and for one whose child keeps the channel open after it crashed. A
// worker that cannot be started, cannot load the library, or workers that die
// before taking a photograph stop the batch with one line, after the rows
// done, for --resume to finish. A stop of the batch longer than the time limit
// costs no photograph; an interrupted batch ends its workers, says what it
// kept and ends by the signal.
#include "inspect_program.h"
#include "named_case.h"
#include "photographs.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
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

// Saves the photographs drawn (an empty image: none, the path stays missing)
// and lists them in photos.txt in this order.
void writePhotoList(const std::vector<std::pair<std::string, cv::Mat>>& photographs) {
    std::string list;
    for (const auto& [path, image] : photographs) list += (image.empty() ? path : saveImage(path, image)) + "\n";
    writeFile("photos.txt", list);
}

// Seven photographs through a list: four discs, the two above (discs too), one
// without a disc (a failed row with its frame and explain files) and one that
// is not there.
void drawPhotographs() {
    writePhotoList({{"disc1.png", smallDiscPhotograph(1)},
                    {crashing, smallDiscPhotograph(2)},
                    {"blank.png", smallEmptyPhotograph()},
                    {hanging, smallDiscPhotograph(3)},
                    {"missing.png", cv::Mat()},
                    {"disc4.png", smallDiscPhotograph(4)},
                    {"disc5.png", smallDiscPhotograph(5)}});
}

std::vector<std::string> batchInto(const std::string& out, const std::vector<std::string>& options) {
    std::vector<std::string> args{"batch", "--list", "photos.txt", "--out", out, "--jobs", "2", "--save-frame"};
    args.insert(args.end(), options.begin(), options.end());
    return args;
}

// The shim's environment; `in` names the processes the rules are armed in
// (empty: every one).
std::vector<std::string> shimEnvironment(const std::string& rules, const std::string& in = {}) {
    return {"LD_PRELOAD=" QUENLAR_FAULT_SHIM_PATH, "QUENLAR_FAULT=" + rules, "QUENLAR_FAULT_IN=" + in};
}

ProgramInput withShim(const std::string& rules, const std::string& in = {}) {
    return ProgramInput(shimEnvironment(rules, in));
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
// A child a worker forked counts as one of them.
std::vector<pid_t> workerIds(const std::string& out) {
    const std::string arguments = std::string("\0batch-worker\0", 14) + out + std::string(1, '\0');
    const fs::path here = fs::current_path();
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        try {
            const std::string command = readFile((entry.path() / "cmdline").string());
            std::error_code gone;
            if (command.find(arguments) != std::string::npos && fs::read_symlink(entry.path() / "cwd", gone) == here) {
                found.push_back(static_cast<pid_t>(std::stol(entry.path().filename().string())));
            }
        } catch (const std::ios_base::failure&) {
            // A process that ended while it was read is no worker left.
        }
    }
    return found;
}

std::size_t workersLeft(const std::string& out) { return workerIds(out).size(); }

// Waits up to `seconds` for `condition`; whether it came true.
bool eventually(const std::function<bool()>& condition, double seconds = 60) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The state letter of a process (R, S, T for stopped, ...); '?' when gone.
char processState(pid_t pid) {
    try {
        const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
        const std::size_t end = stat.rfind(')');
        return end != std::string::npos && end + 2 < stat.size() ? stat[end + 2] : '?';
    } catch (const std::ios_base::failure&) {
        return '?';
    }
}

// What a descriptor of a process is open on ("pipe:[123]", a path).
std::string descriptorTarget(pid_t pid, int fd) {
    std::error_code error;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error).string();
}

// A batch started in a process group of its own, as a shell starts a job,
// with `environment` added to ours; standard output and error go to
// batch.out and batch.err, or standard error is closed (2>&-).
class StartedBatch {
public:
    StartedBatch(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                 bool standardErrorClosed = false) {
        std::vector<std::string> argv{QUENLAR_INSPECT_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> envp;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (std::strncmp(*entry, "QUENLAR_LIBRARY=", 16) != 0) envp.emplace_back(*entry);
        }
        envp.insert(envp.end(), environment.begin(), environment.end());
        std::vector<char*> argvList, envList;
        for (std::string& text : argv) argvList.push_back(text.data());
        for (std::string& text : envp) envList.push_back(text.data());
        argvList.push_back(nullptr);
        envList.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "batch.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (standardErrorClosed) {
            posix_spawn_file_actions_addclose(&actions, 2);
        } else {
            posix_spawn_file_actions_addopen(&actions, 2, "batch.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        const int failed =
            ::posix_spawn(&pid_, QUENLAR_INSPECT_PATH, &actions, &attributes, argvList.data(), envList.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (failed != 0) {
            ADD_FAILURE() << "cannot start the batch: " << std::strerror(failed);
            pid_ = -1;
        }
    }
    ~StartedBatch() {
        if (pid_ > 0 && !ended_) {
            ::kill(-pid_, SIGKILL);
            wait();
        }
    }
    StartedBatch(const StartedBatch&) = delete;
    StartedBatch& operator=(const StartedBatch&) = delete;

    pid_t id() const { return pid_; }

    // The status waitpid gives.
    int wait() {
        if (!ended_ && pid_ > 0) {
            while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
            }
            ended_ = true;
        }
        return status_;
    }

private:
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = -1;
};

// ---- a worker killed, a worker that hangs ------------------------------------------

struct DeathCase : testing_support::NamedCase {
    const char* fault;                 // what the crashing photograph's worker does (fault_shim.c)
    std::vector<std::string> options;  // of both batches
};

const DeathCase deathCases[] = {
    {{"segmentationFault"}, "SIGSEGV", {}},
    {{"segmentationFaultThroughTheExports"}, "SIGSEGV", {"--via-exports"}},
    {{"abort"}, "SIGABRT", {}},
    {{"killedAsOutOfMemory"}, "SIGKILL", {"--via-exports"}},
    // Its channel closed, it never ends by itself: it is ended at once.
    {{"closesItsChannelAndHangs"}, "CLOSE_AND_HANG", {}},
    // The child holds the channel open: the worker's end is seen all the same,
    // and the child ends with it.
    {{"crashesWhileItsChildKeepsTheChannel"}, "FORK_AND_CRASH", {}},
    {{"crashesWhileItsChildKeepsTheChannelThroughTheExports"}, "FORK_AND_CRASH", {"--via-exports"}},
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

    const std::string rules = std::string("open:") + c.fault + ":" + crashing + ";open:HANG:" + hanging;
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
            EXPECT_EQ(got[i], std::string(crashing) + ",-1,-1,-1,-1.0,,crashed,crashed,");
        } else if (expected[i].rfind(hanging, 0) == 0) {
            EXPECT_EQ(got[i], std::string(hanging) + ",-1,-1,-1,-1.0,,time-limit,time-limit,");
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

// ---- a worker that dies idle, after its photograph ---------------------------------

// The fault shows only once the photograph is done and its row given back
// (memory its decoding damaged, found when it is given back): the worker dies
// waiting for its next photograph, which it never opened. That photograph goes
// to a new worker, so every row and file is the batch's without the fault.
TEST(WorkerFaults, AWorkerThatDiesIdleCostsNoPhotograph) {
    const ScratchFolder scratch;
    const char* const lastDone = "fault-after.png";
    writePhotoList({{"disc1.png", smallDiscPhotograph(1)},
                    {lastDone, smallDiscPhotograph(2)},
                    {"blank.png", smallEmptyPhotograph()},
                    {"disc3.png", smallDiscPhotograph(3)}});
    const std::vector<std::string> oneWorker{"batch", "--list", "photos.txt", "--jobs", "1", "--save-frame", "--out"};
    auto into = [&](const std::string& out) {
        std::vector<std::string> args = oneWorker;
        args.push_back(out);
        return args;
    };
    const ProgramRun reference = inspect(into("reference"));
    ASSERT_EQ(reference.exitCode, 1) << reference.err;
    const ProgramRun faulted = inspect(into("faulted"), withShim(std::string("idle:SIGSEGV:") + lastDone));
    ASSERT_EQ(faulted.exitCode, 1) << faulted.err;
    EXPECT_EQ(readFile("faulted/summary.csv"), readFile("reference/summary.csv"));
    EXPECT_EQ(filesApartFrom("faulted", {}), filesApartFrom("reference", {}));
    EXPECT_EQ(workersLeft("faulted"), 0u);
}

// ---- a batch without standard error ------------------------------------------------

// Started with 2>&-, the batch's first file would take descriptor 2 and
// receive the budget and progress lines; its rows and files are the same as
// with standard error, and its result line stays alone on standard output.
TEST(WorkerFaults, ABatchWithoutStandardErrorWritesOnlyItsRows) {
    const ScratchFolder scratch;
    drawPhotographs();
    const ProgramRun reference = inspect(batchInto("reference", {}));
    ASSERT_EQ(reference.exitCode, 1) << reference.err;
    StartedBatch batch(batchInto("closed", {}), {}, true);
    const int status = batch.wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(readFile("closed/summary.csv"), readFile("reference/summary.csv"));
    EXPECT_EQ(filesApartFrom("closed", {}), filesApartFrom("reference", {}));
    EXPECT_EQ(lines(readFile("batch.out")).size(), 1u) << readFile("batch.out");
}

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
    const char* in;  // the processes the rules are armed in (empty: every one)
    std::vector<std::string> options;
    std::size_t rowsDone;  // in the partial summary when the batch stops
    const char* cause;     // what the batch's last line says
};

const StartCase startCases[] = {
    {{"noWorkerAtAll"}, "spawn:EAGAIN", "", {}, 0, "cannot start a worker process (Resource temporarily"},
    {{"noSecondWorker"}, "spawn:EAGAIN::1", "", {}, 1, "cannot start a worker process"},
    // The crashed photograph's worker cannot be replaced; the other finishes
    // what it was doing.
    {{"noReplacementAfterACrash"},
     std::string("open:SIGSEGV:") + crashing + ";spawn:ENOMEM::2",
     "",
     {},
     2,
     "cannot start a worker process (Cannot allocate memory)"},
    // The batch loaded the library, its workers cannot (it was removed, or
    // QUENLAR_LIBRARY names a file that went away).
    {{"libraryGoneForTheWorkers"},
     "dlopen:ENOENT:libQuenlar",
     "batch-worker",
     {"--via-exports"},
     0,
     "the workers cannot work: cannot load libQuenlar.so: fault shim: libQuenlar.so: No such file"},
    // Every worker dies as it begins: no photograph is theirs to cost.
    {{"workersDieBeforeTakingAPhotograph"},
     "idle:SIGSEGV",
     "batch-worker",
     {},
     0,
     "the workers cannot work: 3 in a row ended before taking a photograph (the last: signal 11"},
};

class UnstartableWorker : public ::testing::TestWithParam<StartCase> {};

TEST_P(UnstartableWorker, StopsTheBatchWithOneLineAfterTheRowsDoneAndResumeFinishesIt) {
    const ScratchFolder scratch;
    drawPhotographs();
    const StartCase& c = GetParam();
    ASSERT_EQ(inspect(batchInto("reference", c.options)).exitCode, 1);

    const ProgramRun stopped = inspect(batchInto("stopped", c.options), withShim(c.rules, c.in));
    EXPECT_EQ(stopped.exitCode, 1) << stopped.err;
    EXPECT_EQ(stopped.out, "");
    const std::vector<std::string> said = lines(stopped.err);
    ASSERT_FALSE(said.empty());
    EXPECT_NE(said.back().find(c.cause), std::string::npos) << stopped.err;
    EXPECT_NE(said.back().find("--resume"), std::string::npos) << stopped.err;
    EXPECT_EQ(std::count_if(said.begin(), said.end(),
                            [](const std::string& line) { return line.find("worker") != std::string::npos; }),
              2)  // the budget's line and this one
        << stopped.err;
    EXPECT_EQ(workersLeft("stopped"), 0u);
    EXPECT_FALSE(fileExists("stopped/summary.csv"));
    const auto partial = testing_support::partialRows(readFile("stopped/summary.csv.partial"));
    EXPECT_GE(partial.size(), c.rowsDone);
    const auto reference = csvRows(readFile("reference/summary.csv"));
    for (const auto& [position, row] : partial) {
        if (row[0] != crashing) {
            EXPECT_EQ(row, reference.at(position));
        }
    }

    std::vector<std::string> again = batchInto("stopped", c.options);
    again.push_back("--resume");
    const ProgramRun resumed = inspect(again);
    EXPECT_EQ(resumed.exitCode, 1) << resumed.err;
    const std::vector<std::string> left = c.rules.find(crashing) != std::string::npos
                                              ? std::vector<std::string>{"-fault-crash"}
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

INSTANTIATE_TEST_SUITE_P(WorkerFaults, UnstartableWorker, ::testing::ValuesIn(startCases), testing_support::CaseName());

// ---- a batch stopped for longer than the time limit ------------------------------

// How the batch and its workers are stopped, and continued five seconds later.
enum class StopBy {
    ctrlZ,            // SIGTSTP to the batch alone, as the terminal sends it; SIGCONT to it alone
    wholeJobStopped,  // SIGSTOP to the batch's group and its workers' (a scheduler suspending the job)
};

struct StopCase : testing_support::NamedCase {
    StopBy by;
};

const StopCase stopCases[] = {
    {{"ctrlZ"}, StopBy::ctrlZ},
    {{"wholeJobStopped"}, StopBy::wholeJobStopped},
};

class StoppedBatch : public ::testing::TestWithParam<StopCase> {};

// The middle photograph takes one second of running time (the shim's slow
// open), the limit is four, the stop five: it counts only when the limit
// wrongly takes in the time stood still.
TEST_P(StoppedBatch, LongerThanTheTimeLimitCostsNoPhotograph) {
    const ScratchFolder scratch;
    const char* const slow = "fault-slow.png";
    writePhotoList(
        {{"disc1.png", smallDiscPhotograph(1)}, {slow, smallDiscPhotograph(2)}, {"disc3.png", smallDiscPhotograph(3)}});
    auto into = [](const std::string& out) {
        return std::vector<std::string>{"batch",  "--list", "photos.txt",   "--out", out,
                                        "--jobs", "1",      "--time-limit", "4"};
    };
    const ProgramRun reference = inspect(into("reference"));
    ASSERT_EQ(reference.exitCode, 0) << reference.err;

    StartedBatch batch(into("stopped"), shimEnvironment(std::string("open:SLOW:") + slow + ":0:-1:1:1000000"));
    // The worker is on the slow photograph once the first row is in.
    ASSERT_TRUE(eventually([] { return csvRows(readFile("stopped/summary.csv.partial")).size() == 2; }));
    const std::vector<pid_t> workers = workerIds("stopped");
    ASSERT_EQ(workers.size(), 1u);
    const pid_t worker = workers[0];
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    if (GetParam().by == StopBy::ctrlZ) {
        ::kill(batch.id(), SIGTSTP);
        // The batch stops its worker, then itself.
        EXPECT_TRUE(eventually([&] { return processState(worker) == 'T' && processState(batch.id()) == 'T'; }, 10));
    } else {
        ::kill(-batch.id(), SIGSTOP);
        ::kill(-worker, SIGSTOP);
        EXPECT_TRUE(eventually([&] { return processState(worker) == 'T' && processState(batch.id()) == 'T'; }, 10));
    }
    std::this_thread::sleep_for(std::chrono::seconds(5));
    if (GetParam().by == StopBy::ctrlZ) {
        ::kill(batch.id(), SIGCONT);  // the batch continues its worker
    } else {
        ::kill(-worker, SIGCONT);
        ::kill(-batch.id(), SIGCONT);
    }

    const int status = batch.wait();
    ASSERT_TRUE(WIFEXITED(status)) << readFile("batch.err");
    EXPECT_EQ(WEXITSTATUS(status), 0) << readFile("batch.err");
    EXPECT_EQ(readFile("stopped/summary.csv"), readFile("reference/summary.csv"));
    EXPECT_EQ(filesApartFrom("stopped", {}), filesApartFrom("reference", {}));
    EXPECT_EQ(workersLeft("stopped"), 0u);
}

INSTANTIATE_TEST_SUITE_P(WorkerFaults, StoppedBatch, ::testing::ValuesIn(stopCases), testing_support::CaseName());

// ---- an interrupted batch --------------------------------------------------------

struct InterruptCase : testing_support::NamedCase {
    int signal;
    const char* signalName;
};

const InterruptCase interruptCases[] = {
    {{"ctrlC"}, SIGINT, "SIGINT"},
    {{"terminated"}, SIGTERM, "SIGTERM"},
    {{"hungUp"}, SIGHUP, "SIGHUP"},
};

class InterruptedBatch : public ::testing::TestWithParam<InterruptCase> {};

// One worker; the fourth photograph hangs. With the three before it done, the
// worker holds only its own descriptors; the signal ends it and the batch,
// which says what it kept and ends by that signal; --resume finishes the
// batch as if nothing had happened.
TEST_P(InterruptedBatch, EndsItsWorkersSaysWhatItKeptAndEndsByTheSignal) {
    const ScratchFolder scratch;
    drawPhotographs();
    ASSERT_EQ(inspect(batchInto("reference", {})).exitCode, 1);
    const InterruptCase& c = GetParam();

    std::vector<std::string> args = batchInto("interrupted", {});
    args[args.size() - 2] = "1";  // --jobs 1
    StartedBatch batch(args, shimEnvironment(std::string("open:HANG:") + hanging));
    ASSERT_TRUE(eventually([] { return csvRows(readFile("interrupted/summary.csv.partial")).size() == 4; }));
    const std::vector<pid_t> workers = workerIds("interrupted");
    ASSERT_EQ(workers.size(), 1u);

    // The worker's standard output is the batch's standard error, its
    // channel a pipe; none of the batch's own files reached it.
    const pid_t worker = workers[0];
    EXPECT_EQ(descriptorTarget(worker, 1), descriptorTarget(batch.id(), 2));
    EXPECT_EQ(descriptorTarget(worker, 3).rfind("pipe:", 0), 0u) << descriptorTarget(worker, 3);
    const std::string partial = fs::absolute("interrupted/summary.csv.partial").string();
    const std::string batchOut = fs::absolute("batch.out").string();
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(worker) + "/fd")) {
        std::error_code error;
        const std::string target = fs::read_symlink(entry.path(), error).string();
        EXPECT_NE(target, partial);
        EXPECT_NE(target, batchOut);
    }

    ::kill(batch.id(), c.signal);
    const int status = batch.wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << readFile("batch.err");
    EXPECT_EQ(WTERMSIG(status), c.signal);
    EXPECT_EQ(readFile("batch.out"), "");
    const std::vector<std::string> said = lines(readFile("batch.err"));
    ASSERT_FALSE(said.empty());
    EXPECT_NE(said.back().find(std::string("interrupted by ") + c.signalName + ": 3 of 7 photographs kept"),
              std::string::npos)
        << said.back();
    EXPECT_NE(said.back().find("--resume"), std::string::npos) << said.back();
    EXPECT_EQ(workersLeft("interrupted"), 0u);
    EXPECT_FALSE(fileExists("interrupted/summary.csv"));
    EXPECT_EQ(csvRows(readFile("interrupted/summary.csv.partial")).size(), 4u);

    std::vector<std::string> again = batchInto("interrupted", {});
    again.push_back("--resume");
    const ProgramRun resumed = inspect(again);
    EXPECT_EQ(resumed.exitCode, 1) << resumed.err;
    EXPECT_EQ(readFile("interrupted/summary.csv"), readFile("reference/summary.csv"));
    EXPECT_EQ(filesApartFrom("interrupted", {}), filesApartFrom("reference", {}));
}

INSTANTIATE_TEST_SUITE_P(WorkerFaults, InterruptedBatch, ::testing::ValuesIn(interruptCases),
                         testing_support::CaseName());

}  // namespace
