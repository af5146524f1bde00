// The thread budget of a batch: under taskset, under a cgroup CPU quota this
// test makes, and with --threads, the batch says on its first line what it
// took and why, and its processes together (the batch and its workers, counted
// in /proc while they run) never hold more than jobs * (threads + 2) + 3
// threads.
#include "inspect_program.h"
#include "named_case.h"
#include "photographs.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using testing_support::readFile;
using testing_support::saveImage;
using testing_support::ScratchFolder;
using testing_support::smallDiscPhotograph;

namespace {

namespace fs = std::filesystem;

// Threads of the process `pid`, from /proc; 0 once it is gone.
std::size_t threadsOf(pid_t pid) {
    std::error_code error;
    std::size_t count = 0;
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error);
         !error && it != fs::directory_iterator(); it.increment(error)) {
        ++count;
    }
    return count;
}

// The processes whose parent is `pid`.
std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // pid (command) state ppid ...: the command may hold blanks, so read after its ')'.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        pid_t parent = 0;
        if (rest >> state >> parent && parent == pid) children.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return children;
}

struct CountedRun {
    int exitCode = -1;
    std::string err;
    std::size_t mostThreads = 0;  // of the batch and its workers at once
    std::size_t mostWorkers = 0;
};

// Runs `command` (a program and its arguments), first moved into the cgroup
// whose task list is `cgroupTasks` when one is given, counting its threads and
// those of its children as it goes.
CountedRun runCounting(const std::vector<std::string>& command, const std::string& cgroupTasks) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (!cgroupTasks.empty()) {
            const int tasks = ::open(cgroupTasks.c_str(), O_WRONLY);
            const std::string self = std::to_string(getpid());
            if (tasks < 0 || ::write(tasks, self.data(), self.size()) != static_cast<ssize_t>(self.size())) _exit(126);
            ::close(tasks);
        }
        const int err = ::open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int none = ::open("/dev/null", O_WRONLY);
        ::dup2(err, 2);
        ::dup2(none, 1);
        std::vector<char*> argv;
        for (const std::string& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        _exit(127);
    }
    CountedRun run;
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid) {
            run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        std::size_t threads = threadsOf(pid);
        const std::vector<pid_t> workers = childrenOf(pid);
        for (const pid_t worker : workers) threads += threadsOf(worker);
        run.mostThreads = std::max(run.mostThreads, threads);
        run.mostWorkers = std::max(run.mostWorkers, workers.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    run.err = readFile("err.txt");
    return run;
}

// A cgroup with a CPU quota, made for the test in this machine's cpu hierarchy
// (cgroup v1's cpu controller, or v2's cpu.max) and removed afterwards.
class QuotaCgroup {
public:
    explicit QuotaCgroup(unsigned cpus) {
        const std::string name = "quenlar-budget-test-" + std::to_string(getpid());
        std::ifstream mounts("/proc/self/mountinfo");
        std::string v1, v2;
        for (std::string line; std::getline(mounts, line);) {
            std::istringstream fields(line);
            std::string id, parent, device, root, point;
            fields >> id >> parent >> device >> root >> point;
            const std::size_t dash = line.find(" - ");
            if (dash == std::string::npos) continue;
            std::istringstream after(line.substr(dash + 3));
            std::string type, source, options;
            after >> type >> source >> options;
            if (type == "cgroup" && ("," + options + ",").find(",cpu,") != std::string::npos) v1 = point;
            if (type == "cgroup2" && v2.empty()) v2 = point;
        }
        const std::string quota = std::to_string(cpus * 100000);
        if (!v1.empty()) {
            folder_ = v1 + "/" + name;
            ok_ = fs::create_directory(folder_, error_) && write("cpu.cfs_period_us", "100000") &&
                  write("cpu.cfs_quota_us", quota);
            tasks_ = folder_ + "/cgroup.procs";
        } else if (!v2.empty()) {
            std::ofstream(v2 + "/cgroup.subtree_control") << "+cpu";
            folder_ = v2 + "/" + name;
            ok_ = fs::create_directory(folder_, error_) && write("cpu.max", quota + " 100000");
            tasks_ = folder_ + "/cgroup.procs";
        }
    }
    ~QuotaCgroup() {
        if (!folder_.empty()) ::rmdir(folder_.c_str());
    }
    QuotaCgroup(const QuotaCgroup&) = delete;
    QuotaCgroup& operator=(const QuotaCgroup&) = delete;

    bool made() const { return ok_; }
    std::string why() const {
        return folder_.empty() ? "no cpu cgroup hierarchy is mounted" : folder_ + ": " + error_.message();
    }
    const std::string& tasks() const { return tasks_; }

private:
    bool write(const std::string& file, const std::string& text) {
        std::ofstream out(folder_ + "/" + file);
        out << text;
        out.flush();
        return static_cast<bool>(out);
    }

    std::string folder_, tasks_;
    std::error_code error_;
    bool ok_ = false;
};

// The CPUs this test may run on (its own affinity, which CI or a scheduler
// may have narrowed), in order.
std::vector<int> affinityCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    }
    return cpus;
}

// The cases name CPU counts "up to": each takes what the test's own CPUs allow,
// so that they hold on a machine of two CPUs as on one of many.
struct BudgetCase : testing_support::NamedCase {
    unsigned tasksetCpus;  // run under taskset on up to this many of the test's CPUs; 0: as the test runs
    unsigned quotaCpus;    // a cgroup of the test's with a quota of up to this many, below the CPUs; 0: none
    std::vector<std::string> options;
    unsigned jobsOption;     // the --jobs given (0: the usable CPUs)
    unsigned threadsOption;  // the --threads given; 0: none
};

const BudgetCase budgetCases[] = {
    {{"tasksetOfUpToFourCpus"}, 4, 0, {}, 2, 0},
    {{"tasksetOfUpToThreeCpusThroughTheExports"}, 3, 0, {"--via-exports"}, 1, 0},
    {{"threadsGiven"}, 0, 0, {}, 2, 1},
    {{"cgroupQuotaWithJobsZero"}, 0, 3, {}, 0, 0},
    {{"cgroupQuotaUnderAWiderTaskset"}, 8, 2, {}, 1, 0},
    // Twelve jobs asked for eight photographs: eight workers, the CPUs over them.
    {{"moreJobsThanPhotographs"}, 4, 0, {}, 12, 0},
};

class ThreadBudget : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(ThreadBudget, IsSaidFirstAndBoundsTheThreadsOfEveryProcess) {
    const ScratchFolder scratch(false);
    const BudgetCase& c = GetParam();
    const std::vector<int> mine = affinityCpus();
    ASSERT_FALSE(mine.empty()) << "the test's own CPU affinity cannot be read";

    // The CPUs the batch may use, from the taskset and the quota the case makes.
    std::vector<std::string> command;
    std::size_t cpus = mine.size();
    if (c.tasksetCpus > 0) {
        cpus = std::min<std::size_t>(c.tasksetCpus, mine.size());
        std::string list;
        for (std::size_t i = 0; i < cpus; ++i) list += (i ? "," : "") + std::to_string(mine[i]);
        command = {"taskset", "-c", list};
    }
    unsigned quota = 0;
    if (c.quotaCpus > 0) {
        ASSERT_GE(cpus, 2u) << "a quota below the CPUs needs two CPUs at least";
        quota = static_cast<unsigned>(std::min<std::size_t>(c.quotaCpus, cpus - 1));
    }
    const unsigned usable = quota > 0 ? quota : static_cast<unsigned>(cpus);
    const unsigned photographs = 8;
    const unsigned jobs = std::min(c.jobsOption > 0 ? c.jobsOption : usable, photographs);
    const unsigned threads = c.threadsOption > 0 ? c.threadsOption : std::max(1u, usable / jobs);
    const char* const source = c.threadsOption > 0 ? "as --threads says"
                               : quota > 0         ? "the CPU quota of the cgroup "
                                                   : "the process's CPU affinity";

    command.insert(command.end(), {QUENLAR_INSPECT_PATH, "batch", "--out", "out"});
    for (unsigned i = 1; i <= photographs; ++i) {
        command.push_back(saveImage("disc" + std::to_string(i) + ".png", smallDiscPhotograph(i)));
    }
    command.insert(command.end(), c.options.begin(), c.options.end());
    command.insert(command.end(), {"--jobs", std::to_string(c.jobsOption)});
    if (c.threadsOption > 0) command.insert(command.end(), {"--threads", std::to_string(c.threadsOption)});

    std::unique_ptr<QuotaCgroup> cgroup;
    if (quota > 0) {
        cgroup = std::make_unique<QuotaCgroup>(quota);
        ASSERT_TRUE(cgroup->made()) << "cannot make a cgroup with a CPU quota: " << cgroup->why();
    }
    const CountedRun run = runCounting(command, cgroup ? cgroup->tasks() : std::string());
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const std::string first = run.err.substr(0, run.err.find('\n'));
    const std::string budget = std::to_string(jobs) + " worker process" + (jobs == 1 ? "" : "es") + ", " +
                               std::to_string(threads) + " OpenCV thread" + (threads == 1 ? "" : "s") + " each";
    EXPECT_NE(first.find(budget), std::string::npos) << first;
    EXPECT_NE(first.find(source), std::string::npos) << first;

    EXPECT_GE(run.mostWorkers, 1u) << "no worker was seen running";
    EXPECT_LE(run.mostWorkers, jobs);
    EXPECT_LE(run.mostThreads, jobs * (threads + 2) + 3) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Batch, ThreadBudget, ::testing::ValuesIn(budgetCases), testing_support::CaseName());

}  // namespace
