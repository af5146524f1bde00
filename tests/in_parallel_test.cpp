// The command line's work on parallel threads (the batch's photographs, the
// report's thumbnails) when the system gives fewer threads than asked for, as a
// container's limit on processes or address space does.
#include "in_parallel.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <set>

namespace {

constexpr std::size_t items = 64;
constexpr std::size_t jobs = 16;

// Address space in use now, from /proc/self/status (kB there).
long long addressSpaceBytes() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return -1;
    char line[256];
    long long kilobytes = -1;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::sscanf(line, "VmSize: %lld kB", &kilobytes) == 1) break;
    }
    std::fclose(status);
    return kilobytes * 1024;
}

// In a child: room for about three more thread stacks, then the work on `jobs`
// workers. Exits 0 when every item was done and some workers, not all, started;
// 2 when the limit let every worker start (nothing shown), 1 otherwise.
[[noreturn]] void runShortOfThreads() {
    pthread_attr_t attributes;
    std::size_t stack = 0;
    if (pthread_getattr_default_np(&attributes) != 0 || pthread_attr_getstacksize(&attributes, &stack) != 0) {
        _exit(1);
    }
    const long long used = addressSpaceBytes();
    if (used < 0) _exit(1);
    const rlimit limit{static_cast<rlim_t>(used + 3 * (stack + 65536) + (1 << 20)),
                       static_cast<rlim_t>(used + 3 * (stack + 65536) + (1 << 20))};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(1);

    static std::atomic<pthread_t> doneBy[items];
    static std::atomic<std::size_t> done{0};
    inspect::inParallel(items, jobs, [](std::size_t i) {
        doneBy[i] = pthread_self();
        ++done;
        usleep(2000);  // long enough that every started worker takes some
    });
    if (done != items) _exit(1);
    std::set<pthread_t> workers;  // the limit no longer matters
    for (const auto& by : doneBy) workers.insert(by.load());
    if (workers.size() == jobs) _exit(2);
    _exit(workers.size() > 1 ? 0 : 1);
}

TEST(InParallel, DoesAllTheWorkWithTheThreadsThereAreWhenTheSystemGivesNoMore) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's runtime cannot run under a limit on the address space";
#endif
    const pid_t child = fork();
    ASSERT_GE(child, 0) << std::strerror(errno);
    if (child == 0) runShortOfThreads();
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "the limit on the address space left room for every thread";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
