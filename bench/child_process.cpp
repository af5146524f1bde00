/*
 * Runs the program's own executable as a child process and collects what it prints. Argument and
 * environment texts are first held in vectors of strings, then exposed as the null-terminated
 * pointer arrays that posix_spawn takes. The parent drains a pipe to its end and only then waits
 * for the exit status.
 */
#include "child_process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

extern char** environ;

namespace bench {
namespace {

// Names are compared whole, up to the '='. With the change "A=2", an inherited "A=1" is dropped
// and "AB=3" stays; "A=2" is then appended.
std::vector<std::string> changedEnvironment(const std::vector<std::string>& changes) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const std::string& change : changes) {
            replaced = replaced || change.substr(0, change.find('=')) == name;
        }
        if (!replaced) entries.push_back(text);
    }
    entries.insert(entries.end(), changes.begin(), changes.end());
    return entries;
}

// The pointers lead into `texts`, which must outlive them and stay unchanged while they are in
// use.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

ChildResult runSelf(const std::vector<std::string>& arguments, const std::vector<std::string>& environmentChanges) {
    std::vector<std::string> argumentTexts = arguments;
    std::vector<std::string> environmentTexts = changedEnvironment(environmentChanges);
    std::vector<char*> argv = pointersTo(argumentTexts);
    std::vector<char*> envp = pointersTo(environmentTexts);

    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // While the parent holds this write end, the read loop below would never see the end of the
    // output.
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        // posix_spawn returns its error number, so the message comes from that value and not from
        // errno.
        throw std::runtime_error(std::string("cannot start a child: ") + std::strerror(spawned));
    }
    ChildResult result;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
        result.output.append(buffer, std::size_t(got));
    }
    close(pipeEnds[0]);
    int status = 0;
    // Waiting before the pipe is drained could hang: a child with more output than the pipe holds
    // blocks until someone reads.
    waitpid(child, &status, 0);
    result.exitedZero = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

}  // namespace bench
