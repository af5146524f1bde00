// Worker processes of this program: started with pipes to their standard input
// and output, watched for output or their end, and ended from outside. One
// implementation per system, process_posix.cpp and process_windows.cpp, of
// which the build takes one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace inspect::process {

struct Child {
    std::intptr_t handle = -1;  // the process (its id on POSIX systems)
    std::intptr_t input = -1;   // our end of its standard input
    std::intptr_t output = -1;  // our end of its standard output
    std::uint64_t id = 0;       // the system's process id
};

// Starts this same program with `arguments` (after the program's name) and
// `environment` added to ours ("NAME=value" each, replacing a variable of that
// name); its standard error is ours. False, with `problem` set, when it cannot
// be started (no memory, a process limit, the program gone).
bool start(const std::vector<std::string>& arguments, const std::vector<std::string>& environment, Child& child,
           std::string& problem);

// Writes all of `bytes` to the child's input; false when the child is gone.
bool send(Child& child, const std::string& bytes);

// Waits at most `milliseconds` (negative: without end) for any of `children`
// to have output or to have ended, and gives the positions of those that do.
std::vector<std::size_t> waitForAny(const std::vector<const Child*>& children, int milliseconds);

// Appends what the child's output holds now to `into`; false at its end (the
// child ended or closed it).
bool receive(Child& child, std::string& into);

// Closes the child's input: a worker then ends once its work is done.
void closeInput(Child& child);

// Ends the child at once, without its cooperation.
void kill(Child& child);

// Waits for the child's end, closes what is left of it and tells how it ended
// ("exit status 1", "signal 11", ...).
std::string reap(Child& child);

// In a worker: standard input and output carry bytes as they are (no line-end
// translation on Windows).
void useBinaryStandardStreams();

// In a worker: the system ends this process when the one that started it
// ends, so that a batch killed while a photograph hangs leaves no worker
// behind (Linux; elsewhere the worker ends at its next photograph).
void endWithParent();

// In a worker: appends what standard input holds now (waiting for something)
// to `into`; false at its end.
bool readStandardInput(std::string& into);

}  // namespace inspect::process
