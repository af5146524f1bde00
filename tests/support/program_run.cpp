/*
 * Starts programs as child processes with posix_spawn and compares the text and files they leave.
 * Both ways of starting build the argument and environment arrays through the same helpers and
 * turn wait statuses into exit codes with the same rule. A run to completion passes input and
 * output through scratch files, or reads stderr from a pseudo-terminal, and removes the files at
 * the end. A background start records its end once, and later calls rely on that record. The
 * remaining functions parse summary text and compare folder trees.
 */
#include "program_run.h"

#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testing_support {

namespace fs = std::filesystem;

namespace {

// Owns the strings behind a null-terminated char* array for posix_spawn. The pointers are rebuilt
// on each get() because copying or growing the list can move the text, so the array is good only
// while this object lives unchanged.
struct Strings {
    std::vector<std::string> strings;
    std::vector<char*> pointers;
    char** get() {
        pointers.clear();
        for (std::string& s : strings) pointers.push_back(s.data());
        pointers.push_back(nullptr);
        return pointers.data();
    }
};

// The program's own path goes in as argv[0], ahead of the caller's arguments.
Strings argumentsOf(const std::string& program, const std::vector<std::string>& args) {
    Strings argv{{program}, {}};
    argv.strings.insert(argv.strings.end(), args.begin(), args.end());
    return argv;
}

Strings environmentWith(const std::vector<std::string>& extra) {
    Strings envp;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // The 16 characters compared include the '=', so a longer name such as QUENLAR_LIBRARY_X
        // is kept. The extras are appended after this filter, so a caller can still set
        // QUENLAR_LIBRARY itself.
        if (std::strncmp(*entry, "QUENLAR_LIBRARY=", 16) != 0) envp.strings.emplace_back(*entry);
    }
    envp.strings.insert(envp.strings.end(), extra.begin(), extra.end());
    return envp;
}

// A program that returns 3 gives 3; one ended by SIGKILL (9) gives 128 + 9 = 137.
int exitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// The process id keeps test programs running side by side apart, and the counter keeps the names
// within one process apart, as in cli-in-4711-1.
std::string scratchName(const char* what) {
    static int counter = 0;
    return (fs::temp_directory_path() /
            ("cli-" + std::string(what) + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter)))
        .string();
}

}  // namespace

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args, const ProgramInput& input) {
    Strings argv = argumentsOf(program, args);
    Strings envp = environmentWith(input.environment);
    const std::string inPath = scratchName("in");
    const std::string outPath = scratchName("out");
    const std::string errPath = scratchName("err");
    writeFile(inPath, input.standardInput);

    int terminal = -1;
    std::string terminalName;
    if (input.stderrOnTerminal) {
        // O_NOCTTY keeps the terminal from becoming this process's controlling terminal.
        terminal = posix_openpt(O_RDWR | O_NOCTTY);
        if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) {
            ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
            return {-1, {}, {}};
        }
        terminalName = ptsname(terminal);
        // Set before the program starts, so that it finds the width at its first query.
        if (input.terminalColumns > 0) {
            winsize size{};
            size.ws_row = 24;
            size.ws_col = input.terminalColumns;
            ioctl(terminal, TIOCSWINSZ, &size);
        }
    }
    // Held open here as well, so that the terminal does not hang up before the
    // program opens it or after it ends with output still to read.
    const int terminalSide = input.stderrOnTerminal ? open(terminalName.c_str(), O_RDWR | O_NOCTTY) : -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (input.stderrOnTerminal) {
        posix_spawn_file_actions_addopen(&actions, 2, terminalName.c_str(), O_RDWR | O_NOCTTY, 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.get(), envp.get());
    posix_spawn_file_actions_destroy(&actions);
    // The -1 stays only when the program could not be started, since exitCodeOf gives 0 or more.
    ProgramRun run{-1, {}, {}};
    if (spawned != 0) {
        // posix_spawn returns its error number, so the text comes from that value and not from
        // errno.
        ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(spawned);
        if (terminal >= 0) close(terminal);
        if (terminalSide >= 0) close(terminalSide);
        return run;
    }
    int status = 0;
    if (input.stderrOnTerminal) {
        // Read the terminal while the program runs, so that it never blocks on a full one.
        for (bool ended = false;;) {
            pollfd wanted{terminal, POLLIN, 0};
            if (poll(&wanted, 1, 20) > 0 && (wanted.revents & POLLIN)) {
                char buffer[4096];
                const ssize_t got = read(terminal, buffer, sizeof buffer);
                if (got > 0) {
                    run.err.append(buffer, static_cast<std::size_t>(got));
                    continue;
                }
            }
            // The end is noted only after a poll that brought nothing, and the loop then goes
            // round again until another poll is empty. Output written just before the exit is
            // therefore still collected.
            if (ended) break;
            ended = waitpid(child, &status, WNOHANG) == child;
        }
        close(terminal);
        close(terminalSide);
    } else {
        waitpid(child, &status, 0);
        run.err = readFile(errPath);
    }
    run.exitCode = exitCodeOf(status);
    run.out = readFile(outPath);
    for (const std::string* path : {&inPath, &outPath, &errPath}) {
        std::error_code ignored;
        fs::remove(*path, ignored);
    }
    return run;
}

StartedProgram::StartedProgram(const std::string& program, const std::vector<std::string>& args) {
    Strings argv = argumentsOf(program, args);
    Strings envp = environmentWith({});
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.get(), envp.get());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(spawned);
        // Marked as ended, so that running() is false, wait() gives -1 at once, and no signal goes
        // to pid -1, which would address every process this one may signal.
        pid_ = -1;
        ended_ = true;
    }
}

// The wait after the kill collects the child, which would otherwise stay as a zombie.
StartedProgram::~StartedProgram() {
    if (running()) kill(SIGKILL);
    if (!ended_) wait();
}

// A successful waitpid collects the child, and its status can be had only once, so the exit code
// is stored here for a later wait().
bool StartedProgram::running() {
    if (ended_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        exitCode_ = exitCodeOf(status);
    }
    return !ended_;
}

void StartedProgram::kill(int signal) {
    // Once collected, the process id may belong to another process, so nothing is sent after the
    // end.
    if (!ended_) ::kill(pid_, signal);
}

int StartedProgram::wait() {
    if (!ended_) {
        int status = 0;
        waitpid(pid_, &status, 0);
        ended_ = true;
        exitCode_ = exitCodeOf(status);
    }
    return exitCode_;
}

// Empty fields are kept: "a,,b" gives three fields, "a," gives "a" and an empty one, and a blank
// line gives a row with one empty field.
std::vector<std::vector<std::string>> csvRows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1) {
            fields.push_back(line.substr(start, comma - start));
        }
        fields.push_back(line.substr(start));
        rows.push_back(fields);
    }
    return rows;
}

std::map<std::size_t, std::vector<std::string>> partialRows(const std::string& text) {
    std::map<std::size_t, std::vector<std::string>> rows;
    const auto lines = csvRows(text);
    // Starts at 1 to pass over the heading line. A line "3,x,y" becomes rows[3] = {x, y}; a later
    // line with the same position replaces the earlier one, and a first field that is not a number
    // makes std::stoul throw.
    for (std::size_t r = 1; r < lines.size(); ++r) {
        std::vector<std::string> fields = lines[r];
        const std::size_t position = std::stoul(fields.at(0));
        fields.erase(fields.begin());
        rows[position] = fields;
    }
    return rows;
}

std::vector<std::string> treeDifferences(const std::string& a, const std::string& b,
                                         const std::vector<std::string>& ignored) {
    // Only the last part of a path is matched against the ignored names, and only regular files
    // count, so an extra empty folder is no difference.
    auto files = [&](const std::string& root) {
        std::set<std::string> names;
        for (const std::string& entry : treeOf(root)) {
            const std::string name = fs::path(entry).filename().string();
            if (std::find(ignored.begin(), ignored.end(), name) != ignored.end()) continue;
            if (fs::is_regular_file(fs::path(root) / entry)) names.insert(entry);
        }
        return names;
    };
    // Sorted sets give the differences a fixed order: first those found walking a, by name, then
    // the files only in b.
    const std::set<std::string> inA = files(a), inB = files(b);
    std::vector<std::string> differences;
    for (const std::string& name : inA) {
        if (!inB.count(name)) {
            differences.push_back("only in " + a + ": " + name);
        } else if (readFile(a + "/" + name) != readFile(b + "/" + name)) {
            differences.push_back("differs: " + name);
        }
    }
    for (const std::string& name : inB) {
        if (!inA.count(name)) differences.push_back("only in " + b + ": " + name);
    }
    return differences;
}

}  // namespace testing_support
