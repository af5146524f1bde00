// Worker processes of this program: started with a pipe to their standard
// input and a channel of their own back to us (their standard output is our
// standard error, so what a library prints there never mixes with what they
// answer), watched for answers or their end, and ended from outside together
// with every process they started. One implementation per system,
// process_posix.cpp and process_windows.cpp, of which the build takes one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace inspect::process {

struct Child {
    std::intptr_t handle = -1;   // the process (its id, also its process group's, on POSIX systems)
    std::intptr_t input = -1;    // our end of its standard input
    std::intptr_t channel = -1;  // our end of its channel to us
    std::intptr_t group = -1;    // the job object holding it and what it starts (Windows)
    std::uint64_t id = 0;        // the system's process id
};

// Starts this same program with `arguments` (after the program's name) and
// `environment` added to ours ("NAME=value" each, replacing a variable of that
// name), in a process group (a job object) of its own. It inherits its
// standard input, our standard error as its standard output and standard
// error, its channel, and nothing else. False, with `problem` set, when it
// cannot be started (no memory, a process limit, the program gone).
bool start(const std::vector<std::string>& arguments, const std::vector<std::string>& environment, Child& child,
           std::string& problem);

// Writes all of `bytes` to the child's input; false when the child is gone.
bool send(Child& child, const std::string& bytes);

// Waits at most `milliseconds` (negative: without end) for any of `children`
// to have something on its channel, to close it or to end, or for a signal
// that run_signals.h watches; gives the positions of the children that did.
std::vector<std::size_t> waitForAny(const std::vector<const Child*>& children, int milliseconds);

// Appends what the child's channel holds now to `into`, without waiting;
// false at its end (the child closed it or ended).
bool receive(Child& child, std::string& into);

// True once the child has ended, whether or not its channel is still open (a
// process it started may hold it). It stays to be reaped.
bool hasEnded(const Child& child);

// Closes the child's input: a worker then ends once its work is done.
void closeInput(Child& child);

// Ends the child at once, without its cooperation, with every process in its
// process group (job object).
void kill(Child& child);

// Stops and continues the child's process group (POSIX job control; nothing on
// Windows).
void stop(const Child& child);
void resume(const Child& child);

// Waits for the child's end, ends what is left of its process group, closes
// what is left of it and tells how it ended ("exit status 1", "signal 11
// (Segmentation fault)", ...).
std::string reap(Child& child);

// In a worker: standard input and the channel carry bytes as they are (no
// line-end translation on Windows), and the channel is not inherited further.
// False when this process has no channel (it was not started by start()).
bool takeChannel();

// In a worker: writes all of `bytes` to the channel; false when the batch is
// gone.
bool sendToBatch(const std::string& bytes);

// In a worker: the system ends this process when the one that started it
// ends (Linux's parent-death signal; on Windows the job object does it), and
// the console's interrupts are left to the batch, which ends its workers.
void endWithParent();

// In a worker: appends what standard input holds now (waiting for something)
// to `into`; false at its end.
bool readStandardInput(std::string& into);

}  // namespace inspect::process
