// process.h on POSIX systems: posix_spawn of /proc/self/exe, poll over pipes.
#include "process.h"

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
    // Close-on-exec keeps these ends out of workers started later. A copy of a write end held by
    // another worker would keep the pipe open, and its reader would never see the end of the data.
    if (::pipe2(toChild, O_CLOEXEC) != 0) {
        problem = std::strerror(errno);
        return false;
    }
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        // The message is made before the closes, which may overwrite errno.
        problem = std::strerror(errno);
        ::close(toChild[0]);
        ::close(toChild[1]);
        return false;
    }
    std::vector<std::string> argv{"quenlar-inspect"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> envp = mergedEnvironment(environment);
    // Taken only once both vectors are complete, since a later push_back could move the strings.
    std::vector<char*> argvList = pointers(argv), envList = pointers(envp);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies that dup2 makes do not carry close-on-exec, so the child keeps just these two as
    // its standard input and output. Its standard error stays the parent's.
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, so without this the child would inherit the
    // SIG_IGN set above.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    // posix_spawn returns the error number instead of setting errno, hence strerror(failed) below.
    const int failed = ::posix_spawn(&pid, "/proc/self/exe", &actions, &attributes, argvList.data(), envList.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    // The child's two ends are closed here by now, whether it started or not. Were fromChild[1]
    // still open in this process, reading the output would never reach its end.
    if (failed != 0) {
        problem = std::strerror(failed);
        ::close(toChild[1]);
        ::close(fromChild[0]);
        return false;
    }
    // From here `child` owns the process id and both pipe ends, until reap gives them up.
    child.handle = pid;
    child.id = static_cast<std::uint64_t>(pid);
    child.input = toChild[1];
    child.output = fromChild[0];
    return true;
}

// Blocks until the pipe has taken all the bytes. One write may take only part: if 60 of 100 bytes
// go, the next starts at offset 60 with 40 left. On false, some bytes may already have been sent.
bool send(Child& child, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd(child.input), bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// The result holds indexes into `children`, not process ids. It is empty when the time ran out or
// poll failed.
std::vector<std::size_t> waitForAny(const std::vector<const Child*>& children, int milliseconds) {
    std::vector<pollfd> watched;
    // poll skips a negative descriptor, so a child whose output is already closed is never
    // reported ready.
    for (const Child* child : children) watched.push_back(pollfd{fd(child->output), POLLIN, 0});
    std::vector<std::size_t> ready;
    int count;
    do {
        // After a signal the wait starts again with the full time, so it can last longer than
        // `milliseconds`.
        count = ::poll(watched.data(), watched.size(), milliseconds);
    } while (count < 0 && errno == EINTR);
    for (std::size_t i = 0; count > 0 && i < watched.size(); ++i) {
        // Any event counts, not only POLLIN: poll also reports a hang-up or an error. An ended
        // child is therefore ready too, and receive then returns false for it.
        if (watched[i].revents != 0) ready.push_back(i);
    }
    return ready;
}

// Appends what a single read gives, at most 65536 bytes, which may be part of a message or
// several. False means the end of the output or an error; the two are not told apart.
bool receive(Child& child, std::string& into) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd(child.output), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        into.append(buffer, static_cast<std::size_t>(got));
        return true;
    }
}

void closeInput(Child& child) { closeFd(child.input); }

void kill(Child& child) {
    // The test matters: to kill(2), 0 means the whole process group and -1 every process it may
    // signal. The killed process still has to be collected by reap.
    if (child.handle > 0) ::kill(static_cast<pid_t>(child.handle), SIGKILL);
}

// Closing the pipes comes first: a child waiting for input sees its end, and one blocked on a full
// output pipe gets an error, where waitpid could otherwise wait forever. There is no time limit,
// so a child that hangs needs kill before this.
std::string reap(Child& child) {
    closeFd(child.input);
    closeFd(child.output);
    std::string how = "ended";
    if (child.handle > 0) {
        int status = 0;
        pid_t got;
        do {
            got = ::waitpid(static_cast<pid_t>(child.handle), &status, 0);
        } while (got < 0 && errno == EINTR);
        // Signal 9 gives "signal 9 (Killed)" and exit(3) gives "exit status 3". The plain "ended"
        // remains when there was no process or waitpid failed.
        if (got > 0 && WIFSIGNALED(status)) {
            how = std::string("signal ") + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
        } else if (got > 0 && WIFEXITED(status)) {
            how = "exit status " + std::to_string(WEXITSTATUS(status));
        }
    }
    // Once collected, the process id may be given to another process, so it must not be kept for a
    // later kill.
    child = Child{};
    return how;
}

// POSIX streams have no text mode, so there is nothing to switch.
void useBinaryStandardStreams() {}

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
