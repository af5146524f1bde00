// process.h on POSIX systems: posix_spawn of /proc/self/exe into a process
// group of its own, poll over the channels and run_signals.h's wake pipe,
// waitid to see an end that leaves the process to be reaped.
#include "process.h"

#include "run_signals.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <string.h>
#include <sys/wait.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace inspect::process {

namespace {

int fd(std::intptr_t value) { return static_cast<int>(value); }

// Setting the value to -1 makes a second close harmless: reap calls this again on an input that
// closeInput may already have closed.
void closeFd(std::intptr_t& value) {
    if (value >= 0) ::close(fd(value));
    value = -1;
}

// Our environment with `added` replacing variables of the same names.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& added) {
    std::vector<std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        bool replaced = false;
        for (const std::string& setting : added) {
            const std::size_t name = setting.find('=');
            // The comparison takes in the '=', so only whole names match: for "A=1" the two
            // characters "A=" are compared, and "AB=2" stays.
            if (text.compare(0, name + 1, setting, 0, name + 1) == 0) replaced = true;
        }
        if (!replaced) merged.push_back(text);
    }
    merged.insert(merged.end(), added.begin(), added.end());
    return merged;
}

// The descriptor a worker's channel is on.
constexpr int channelDescriptor = 3;

// Moves `value` to a descriptor above the ones a worker's descriptors are set
// up on, so that setting one up never overwrites another.
bool keepAbove(int& value) {
    if (value > channelDescriptor) return true;
    const int moved = ::fcntl(value, F_DUPFD_CLOEXEC, channelDescriptor + 1);
    if (moved < 0) return false;
    ::close(value);
    value = moved;
    return true;
}

bool makePipe(int ends[2], std::string& problem) {
    if (::pipe2(ends, O_CLOEXEC) != 0 || !keepAbove(ends[0]) || !keepAbove(ends[1])) {
        problem = std::strerror(errno);
        return false;
    }
    return true;
}

bool writeAll(int to, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(to, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// The list borrows the strings' own buffers, so `texts` must outlive it and must not change while
// it is in use. The null at the end is how posix_spawn finds the end of argv and envp.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> list;
    for (std::string& text : texts) list.push_back(text.data());
    list.push_back(nullptr);
    return list;
}

}  // namespace

bool start(const std::vector<std::string>& arguments, const std::vector<std::string>& environment, Child& child,
           std::string& problem) {
    // A write to a worker that died must fail, not end the batch.
    ::signal(SIGPIPE, SIG_IGN);
    int toChild[2], fromChild[2];
    if (!makePipe(toChild, problem)) return false;
    if (!makePipe(fromChild, problem)) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        return false;
    }
    std::vector<std::string> argv{"quenlar-inspect"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> envp = mergedEnvironment(environment);
    std::vector<char*> argvList = pointers(argv), envList = pointers(envp);

    // Its standard output is our standard error: OpenCV and the libraries
    // print there (OpenCV's INFO and DEBUG lines go to std::cout from its
    // first call on), and the channel stays the worker's answers alone.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], channelDescriptor);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // And nothing else, whatever this process inherited without close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&actions, channelDescriptor + 1);
#endif
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    // A process group of its own: the terminal's signals reach the batch alone,
    // and the worker is ended with whatever it started.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, "/proc/self/exe", &actions, &attributes, argvList.data(), envList.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    if (failed != 0) {
        problem = std::strerror(failed);
        ::close(toChild[1]);
        ::close(fromChild[0]);
        return false;
    }
    ::fcntl(fromChild[0], F_SETFL, ::fcntl(fromChild[0], F_GETFL) | O_NONBLOCK);
    child.handle = pid;
    child.id = static_cast<std::uint64_t>(pid);
    child.input = toChild[1];
    child.channel = fromChild[0];
    return true;
}

bool send(Child& child, const std::string& bytes) { return writeAll(fd(child.input), bytes); }

std::vector<std::size_t> waitForAny(const std::vector<const Child*>& children, int milliseconds) {
    std::vector<pollfd> watched;
    for (const Child* child : children) watched.push_back(pollfd{fd(child->channel), POLLIN, 0});
    // A signal (a worker's end among them) ends the wait too.
    const int wake = run_signals::wakeDescriptor();
    if (wake >= 0) watched.push_back(pollfd{wake, POLLIN, 0});
    const int count = ::poll(watched.data(), watched.size(), milliseconds);
    std::vector<std::size_t> ready;
    for (std::size_t i = 0; count > 0 && i < children.size(); ++i) {
        if (watched[i].revents != 0) ready.push_back(i);
    }
    return ready;
}

bool receive(Child& child, std::string& into) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd(child.channel), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (got <= 0) return false;
        into.append(buffer, static_cast<std::size_t>(got));
    }
}

bool hasEnded(const Child& child) {
    if (child.handle <= 0) return true;
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(child.handle), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == static_cast<pid_t>(child.handle);
}

void closeInput(Child& child) { closeFd(child.input); }

void kill(Child& child) {
    // Its group's id is its own; the group outlives it while anything it
    // started is in it, and until it is reaped no other process takes the id.
    if (child.handle > 0) ::kill(-static_cast<pid_t>(child.handle), SIGKILL);
}

void stop(const Child& child) {
    if (child.handle > 0) ::kill(-static_cast<pid_t>(child.handle), SIGSTOP);
}

void resume(const Child& child) {
    if (child.handle > 0) ::kill(-static_cast<pid_t>(child.handle), SIGCONT);
}

std::string reap(Child& child) {
    closeFd(child.input);
    closeFd(child.channel);
    std::string how = "ended";
    if (child.handle > 0) {
        const pid_t pid = static_cast<pid_t>(child.handle);
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
        }
        kill(child);  // what it left behind in its group, before its id is free
        int status = 0;
        pid_t got;
        do {
            got = ::waitpid(pid, &status, 0);
        } while (got < 0 && errno == EINTR);
        if (got > 0 && WIFSIGNALED(status)) {
            how = std::string("signal ") + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
        } else if (got > 0 && WIFEXITED(status)) {
            how = "exit status " + std::to_string(WEXITSTATUS(status));
        }
    }
    child = Child{};
    return how;
}

bool takeChannel() {
    const int flags = ::fcntl(channelDescriptor, F_GETFD);
    if (flags < 0) return false;
    ::fcntl(channelDescriptor, F_SETFD, flags | FD_CLOEXEC);
    return true;
}

bool sendToBatch(const std::string& bytes) { return writeAll(channelDescriptor, bytes); }

void endWithParent() {
#ifdef __linux__
    // Read before prctl, which reports only a parent that ends after the call. If parent 500 ends
    // in between, getppid gives the id of the process that adopted this one, and the comparison
    // below notices.
    const pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::raise(SIGKILL);  // it ended before the line above
#endif
}

// Like receive, one read's worth per call: callers repeat it until it returns false.
bool readStandardInput(std::string& into) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        into.append(buffer, static_cast<std::size_t>(got));
        return true;
    }
}

}  // namespace inspect::process
