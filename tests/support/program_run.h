// Running a program as a separate process, as an operator does: its exit status,
// what it printed, and ways to give it standard input, a terminal, or a kill.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct ProgramRun {
    int exitCode;  // 128 + the signal when a signal ended it
    std::string out;
    std::string err;
};

struct ProgramInput {
    ProgramInput() = default;
    ProgramInput(std::vector<std::string> variables) : environment(std::move(variables)) {}

    std::vector<std::string> environment;  // added to this process's, which loses QUENLAR_LIBRARY
    std::string standardInput;             // what the program reads on stdin
    bool stderrOnTerminal = false;         // stderr is a pseudo-terminal, read back into `err`
    unsigned short terminalColumns = 0;    // its width, when not 0
};

// Runs `program` with `args` in the working directory and waits for it.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args, const ProgramInput& input = {});

// A program started and not waited for; its output goes nowhere.
class StartedProgram {
public:
    StartedProgram(const std::string& program, const std::vector<std::string>& args);
    ~StartedProgram();  // kills it when still running
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    bool running();  // not yet ended
    pid_t id() const { return pid_; }
    void kill(int signal);
    int wait();  // the exit code, 128 + the signal when a signal ended it

private:
    pid_t pid_ = -1;
    bool ended_ = false;
    int exitCode_ = -1;
};

// The fields of each line of a summary; for tests whose fields hold no quotes,
// commas or line ends of their own.
std::vector<std::vector<std::string>> csvRows(const std::string& text);

// The rows of a partial summary, whose lines come as the photographs finish,
// each with its 1-based input position first: the fields after it by that
// position (the row's index in csvRows of the finished summary).
std::map<std::size_t, std::vector<std::string>> partialRows(const std::string& text);

// Sets of files that differ between two folder trees, described one per line:
// "only in A: x", "differs: y". Empty when the trees hold the same files with the
// same bytes. Paths whose name is in `ignored` are left out.
std::vector<std::string> treeDifferences(const std::string& a, const std::string& b,
                                         const std::vector<std::string>& ignored = {});

}  // namespace testing_support
